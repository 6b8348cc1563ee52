#include "spectral/detail/Ordering.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral::detail {
namespace {

// Key whose ascending unsigned order is the value's descending order; both zeros get one key.
// Without a branch: the sign of a spectrum's values is no pattern, nor is a zero among them.
inline std::uint64_t DescendingKey(double value) {
    const std::uint64_t raw = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t bits = (raw << 1) != 0 ? raw : 0;
    const auto negative = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
    return bits ^ (~negative & ~(std::uint64_t{1} << 63));
}

constexpr int kDigitBits = 11;
constexpr std::size_t kDigitBuckets = std::size_t{1} << kDigitBits;
constexpr int kTopBits = 14;         // the first pass splits the key range into at most 2^14 buckets
constexpr std::size_t kSmall = 256;  // below this a comparison sort is cheaper
constexpr std::size_t kBucketSort = 512;
constexpr std::size_t kBlockMin = std::size_t{1} << 15;
// Below this, one block of FastOrder's distribution would run on one thread anyway; a plain
// radix sort of the keys' top bits costs less there.
constexpr std::size_t kRadixBelow = std::size_t{1} << 16;
constexpr int kCellDigitBits = 11;
constexpr int kCellDigits = 3;
// From this count on a selection counts the values by their keys' top bits first.
constexpr std::size_t kSelectByCounts = 256;

// Per-thread room for sorting one bucket.
struct BucketWork {
    std::vector<std::uint64_t> keys, keysSwap;
    std::vector<std::int32_t> positionsSwap;
};

// Sorts one bucket: v holds its values and ix their positions, in descending position order. Keys
// of one bucket differ only in their `bits` low bits; positions are below 2^positionBits. The
// result is key order, and among equal keys the later position first.
void SortBucket(const double* v, std::int32_t* ix, std::size_t n, std::uint64_t low, int bits,
                int positionBits, BucketWork& work) {
    if (n <= 1) return;
    const std::uint64_t keyMask = (std::uint64_t{1} << bits) - 1;
    work.keys.resize(n);
    std::uint64_t* k = work.keys.data();
    bool equal = true;
    for (std::size_t t = 0; t < n; ++t) {
        k[t] = (DescendingKey(v[t]) - low) & keyMask;
        equal = equal && k[t] == k[0];
    }
    if (equal) return;  // already in descending position order
    if (n <= kBucketSort && bits + positionBits <= 64) {
        // Key bits above the reversed position: one plain integer sort gives the order, with no
        // indirection in the comparisons.
        const std::uint64_t top = (std::uint64_t{1} << positionBits) - 1;
        for (std::size_t t = 0; t < n; ++t)
            k[t] = (k[t] << positionBits) | (top - static_cast<std::uint64_t>(ix[t]));
        std::sort(k, k + n);
        for (std::size_t t = 0; t < n; ++t) ix[t] = static_cast<std::int32_t>(top - (k[t] & top));
        return;
    }
    work.keysSwap.resize(n);
    work.positionsSwap.resize(n);
    if (n <= kBucketSort) {
        // Position order is the tie-break: the positions arrive in descending order.
        std::int32_t* order = work.positionsSwap.data();
        for (std::size_t t = 0; t < n; ++t) order[t] = static_cast<std::int32_t>(t);
        std::sort(order, order + n,
                  [&](std::int32_t a, std::int32_t b) { return k[a] != k[b] ? k[a] < k[b] : a < b; });
        std::uint64_t* tk = work.keysSwap.data();
        for (std::size_t t = 0; t < n; ++t) tk[t] = static_cast<std::uint64_t>(ix[order[t]]);
        for (std::size_t t = 0; t < n; ++t) ix[t] = static_cast<std::int32_t>(tk[t]);
        return;
    }
    std::size_t counts[kDigitBuckets];
    std::uint64_t* from = k;
    std::int32_t* fromIx = ix;
    std::uint64_t* to = work.keysSwap.data();
    std::int32_t* toIx = work.positionsSwap.data();
    for (int shift = 0; shift < bits; shift += kDigitBits) {
        std::fill(counts, counts + kDigitBuckets, std::size_t{0});
        for (std::size_t t = 0; t < n; ++t) ++counts[(from[t] >> shift) & (kDigitBuckets - 1)];
        if (counts[(from[0] >> shift) & (kDigitBuckets - 1)] == n) continue;  // a digit shared by all
        std::size_t running = 0;
        for (std::size_t& c : counts) {
            const std::size_t here = c;
            c = running;
            running += here;
        }
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t at = counts[(from[t] >> shift) & (kDigitBuckets - 1)]++;
            to[at] = from[t];
            toIx[at] = fromIx[t];
        }
        std::swap(from, to);
        std::swap(fromIx, toIx);
    }
    if (fromIx != ix) std::copy(fromIx, fromIx + n, ix);
}

// The smallest and largest key over all blocks, from their (low, high) pairs.
std::pair<std::uint64_t, std::uint64_t> KeyRange(const std::vector<std::uint64_t>& bounds) {
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (std::size_t b = 0; b + 1 < bounds.size(); b += 2) {
        low = std::min(low, bounds[b]);
        high = std::max(high, bounds[b + 1]);
    }
    return {low, high};
}

// One merge of the sorted runs [0, m) and [m, 2m) of key/position into out, stably (on equal keys
// the left run first), taken from both ends at once: the front takes the smaller key, the back the
// larger, m times each. Two runs of one length never take a front or back step past their ends,
// so there is no test for a finished run, and the choices are selects rather than branches: the
// keys of a spectrum are in no order a branch predictor could learn.
struct EqualRunMerge {
    const std::uint64_t* key;
    const std::int32_t* position;
    std::uint64_t* outKey;
    std::int32_t* outPosition;
    std::size_t l, r, tl, tr;

    EqualRunMerge(const std::uint64_t* k, const std::int32_t* p, std::size_t m, std::uint64_t* ok,
                  std::int32_t* op)
        : key(k), position(p), outKey(ok), outPosition(op), l(0), r(m), tl(m - 1), tr(2 * m - 1) {}

    // Step o of m: output o from the front and 2m-1-o from the back. The entry taken is picked by
    // its index, so that only one position is read, unconditionally.
    inline void Step(std::size_t o, std::size_t to) {
        const std::uint64_t kl = key[l], kr = key[r];
        const bool right = kr < kl;
        const std::size_t front = right ? r : l;
        outKey[o] = right ? kr : kl;
        outPosition[o] = position[front];
        r += right;
        l += !right;
        const std::uint64_t ktl = key[tl], ktr = key[tr];
        const bool left = ktl > ktr;
        const std::size_t back = left ? tl : tr;
        outKey[to] = left ? ktl : ktr;
        outPosition[to] = position[back];
        tl -= left;
        tr -= !left;
    }
};

// Merges the pairs of runs of length m that start at 0, 2m, 4m, ... below `end`.
inline void MergeEqualRuns(const std::uint64_t* key, const std::int32_t* position, std::size_t m,
                           std::size_t end, std::uint64_t* outKey, std::int32_t* outPosition) {
    for (std::size_t left = 0; left + 2 * m <= end; left += 2 * m) {
        EqualRunMerge merge(key + left, position + left, m, outKey + left, outPosition + left);
        for (std::size_t o = 0, to = 2 * m - 1; o < m; ++o, --to) merge.Step(o, to);
    }
}

// The stable merge of [0, m) and [m, n) for runs of different lengths (the last pair of a level).
inline void MergeRuns(const std::uint64_t* key, const std::int32_t* position, std::size_t m, std::size_t n,
                      std::uint64_t* outKey, std::int32_t* outPosition) {
    std::size_t l = 0, r = m;
    for (std::size_t o = 0; o < n; ++o) {
        const bool right = l >= m || (r < n && key[r] < key[l]);
        outKey[o] = right ? key[r] : key[l];
        outPosition[o] = right ? position[r++] : position[l++];
    }
}

// The ordering of up to kSmall values as a stable bottom-up merge sort of their keys, started from
// the positions in descending order, so that equal keys keep the later position first.
void SmallOrder(const double* values, std::int32_t* index, std::size_t count) {
    std::uint64_t keys[2][kSmall];
    std::int32_t positions[2][kSmall];
    std::uint64_t* key = keys[0];
    std::int32_t* position = positions[0];
    for (std::size_t t = 0; t + 1 < count; t += 2) {
        // Runs of two straight away: the later position first unless its key is the larger.
        const std::uint64_t a = DescendingKey(values[count - 1 - t]),
                            b = DescendingKey(values[count - 2 - t]);
        const bool swap = b < a;
        key[t] = std::min(a, b);
        key[t + 1] = std::max(a, b);
        position[t] = static_cast<std::int32_t>(count - 1 - t - swap);
        position[t + 1] = static_cast<std::int32_t>(count - 2 - t + swap);
    }
    if (count % 2 != 0) {
        key[count - 1] = DescendingKey(values[0]);
        position[count - 1] = 0;
    }
    std::uint64_t* outKey = keys[1];
    std::int32_t* outPosition = positions[1];
    for (std::size_t width = 2; width < count; width *= 2) {
        const std::size_t left = count / (2 * width) * (2 * width);
        MergeEqualRuns(key, position, width, left, outKey, outPosition);
        if (left + width < count)
            MergeRuns(key + left, position + left, width, count - left, outKey + left, outPosition + left);
        else
            for (std::size_t t = left; t < count; ++t) {
                outKey[t] = key[t];
                outPosition[t] = position[t];
            }
        std::swap(key, outKey);
        std::swap(position, outPosition);
    }
    std::copy(position, position + count, index);
}

// The largest and the smallest of values without NaN (either zero where both are there: they
// have one key), in four rows so that no comparison waits for the last one.
std::pair<double, double> Extremes(const double* values, std::size_t count) {
    double high[4], low[4];
    std::fill(high, high + 4, values[0]);
    std::fill(low, low + 4, values[0]);
    std::size_t t = 0;
    for (; t + 4 <= count; t += 4)
        for (int row = 0; row < 4; ++row) {
            const double v = values[t + static_cast<std::size_t>(row)];
            high[row] = v > high[row] ? v : high[row];
            low[row] = v < low[row] ? v : low[row];
        }
    for (; t < count; ++t) {
        high[0] = values[t] > high[0] ? values[t] : high[0];
        low[0] = values[t] < low[0] ? values[t] : low[0];
    }
    return {std::max({high[0], high[1], high[2], high[3]}), std::min({low[0], low[1], low[2], low[3]})};
}

// FastOrder below kRadixBelow: a stable least-significant-digit radix sort, over the positions
// taken in descending order, of the top kCellDigits digits of each key's offset from the lowest
// key (its "cell"), the position carried in the low bits. Keys that agree in their cell but differ
// below it are put right afterwards by their full keys: a real spectrum's bins k and N-k are such
// pairs, almost all of them, and cells of three or more are rare, so a pair is mended as the
// positions are written, without a branch, and only larger cells are sorted on their own.
void RadixOrder(const double* values, std::int32_t* index, std::size_t count, OrderScratch& scratch) {
    constexpr std::size_t kRadix = std::size_t{1} << kCellDigitBits;
    constexpr int kCellBits = kCellDigitBits * kCellDigits;
    const int positionBits = static_cast<int>(std::bit_width(count - 1));
    const std::uint64_t positionMask = (std::uint64_t{1} << positionBits) - 1;
    const auto [largest, smallest] = Extremes(values, count);
    const std::uint64_t low = DescendingKey(largest), high = DescendingKey(smallest);
    const int dropped = std::max(0, static_cast<int>(std::bit_width(high - low)) - kCellBits);

    std::uint64_t* entry = scratch.entries.Reserve(count);
    std::uint64_t* spare = scratch.entriesSwap.Reserve(count);
    std::uint32_t counts[kCellDigits][kRadix] = {};
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t position = count - 1 - t;
        const std::uint64_t cell = (DescendingKey(values[position]) - low) >> dropped;
        entry[t] = cell << positionBits | position;
        for (int d = 0; d < kCellDigits; ++d) ++counts[d][(cell >> (d * kCellDigitBits)) & (kRadix - 1)];
    }
    for (int d = 0; d < kCellDigits; ++d) {
        std::uint32_t* offset = counts[d];
        const int shift = positionBits + d * kCellDigitBits;
        if (offset[(entry[0] >> shift) & (kRadix - 1)] == count) continue;  // a digit shared by all
        std::uint32_t running = 0;
        for (std::size_t r = 0; r < kRadix; ++r) {
            const std::uint32_t here = offset[r];
            offset[r] = running;
            running += here;
        }
        for (std::size_t t = 0; t < count; ++t)
            spare[offset[(entry[t] >> shift) & (kRadix - 1)]++] = entry[t];
        std::swap(entry, spare);
    }
    auto positionOf = [&](std::uint64_t e) { return static_cast<std::int32_t>(e & positionMask); };
    if (dropped == 0) {  // the cells are the keys
        for (std::size_t t = 0; t < count; ++t) index[t] = positionOf(entry[t]);
        return;
    }

    auto sameCell = [&](std::size_t t, std::size_t u) {
        return ((entry[t] ^ entry[u]) >> positionBits) == 0;
    };
    auto keyOf = [&](std::uint64_t e) { return DescendingKey(values[e & positionMask]); };
    bool crowded = false;
    for (std::size_t t = 0; t + 2 < count; ++t) crowded |= sameCell(t, t + 1) & sameCell(t + 1, t + 2);
    if (crowded) {
        for (std::size_t t = 0; t < count;) {
            std::size_t end = t + 1;
            while (end < count && sameCell(t, end)) ++end;
            if (end - t > 2)
                std::sort(entry + t, entry + end, [&](std::uint64_t a, std::uint64_t b) {
                    const std::uint64_t ka = keyOf(a), kb = keyOf(b);
                    return ka != kb ? ka < kb : (a & positionMask) > (b & positionMask);
                });
            t = end;
        }
    }
    // Entries t and t+1 of a cell of two change places when the later one has the lower key; the
    // sort keeps equal keys in the order they came, the later position first. A sorted cell of
    // more has no such pair.
    std::uint64_t key = keyOf(entry[0]);
    bool swappedBefore = false;
    for (std::size_t t = 0; t + 1 < count; ++t) {
        const std::uint64_t next = keyOf(entry[t + 1]);
        const bool swap = sameCell(t, t + 1) & (next < key);
        index[t] = positionOf(swappedBefore ? entry[t - 1] : swap ? entry[t + 1] : entry[t]);
        swappedBefore = swap;
        key = next;
    }
    index[count - 1] = positionOf(swappedBefore ? entry[count - 2] : entry[count - 1]);
}

// OrderStatistic below the counts that are worth blocks: the values counted by the top bits of
// their keys, the bucket that holds the rank picked out, and a selection within it alone.
double SelectByCounts(const double* values, std::size_t count, std::size_t target, OrderScratch& scratch) {
    constexpr int kBucketBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
    auto ascending = [](double v) { return ~DescendingKey(v); };
    const auto [largest, smallest] = Extremes(values, count);
    const std::uint64_t low = ascending(smallest), high = ascending(largest);
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - kBucketBits);
    auto bucketOf = [&](double v) { return static_cast<std::size_t>((ascending(v) - low) >> shift); };
    std::uint32_t counts[kBuckets] = {};
    for (std::size_t t = 0; t < count; ++t) ++counts[bucketOf(values[t])];
    std::size_t chosen = 0, below = 0;
    for (; below + counts[chosen] <= target; ++chosen) below += counts[chosen];
    // Every value is written and only the chosen bucket's advance: no branch on membership.
    double* candidates = scratch.candidates.Reserve(counts[chosen] + 1);
    std::size_t found = 0;
    for (std::size_t t = 0; t < count; ++t) {
        candidates[found] = values[t];
        found += bucketOf(values[t]) == chosen;
    }
    std::nth_element(candidates, candidates + (target - below), candidates + found);
    return candidates[target - below];
}

}  // namespace

bool HasNaN(const double* values, std::size_t count) {
    bool nan = false;
    for (std::size_t i = 0; i < count; ++i) nan |= std::isnan(values[i]);
    return nan;
}

void FastOrder(const double* values, std::int32_t* index, std::size_t count, OrderScratch& scratch,
               double* spare) {
    if (count == 0) return;
    if (count <= kSmall) {
        SmallOrder(values, index, count);
        return;
    }
    if (count < kRadixBelow) {
        RadixOrder(values, index, count, scratch);
        return;
    }

    // A stable distribution of the keys, taken in descending position order, into buckets of
    // their top bits within the range in use; then each bucket sorted on its own, stably, so that
    // equal keys keep the later position first. The blocks of the distribution are fixed by the
    // count alone, so spreading the work over threads changes nothing in the result. The values
    // travel with their positions (the keys are formed again from them), so that the only array
    // of the size of the count besides the index is one of doubles, which a caller can lend.
    const std::size_t blocks = std::clamp<std::size_t>(count / kBlockMin, 1, ParallelWidth());
    const std::size_t blockSize = (count + blocks - 1) / blocks;
    double* bucketValues = spare ? spare : scratch.values.Reserve(count);
    std::int32_t* bucketPositions = index;
    auto valueAt = [&](std::size_t t) { return values[count - 1 - t]; };  // t-th in descending position

    scratch.bounds.assign(2 * blocks, 0);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t begin = b * blockSize, end = std::min(count, begin + blockSize);
            std::uint64_t low = ~std::uint64_t{0}, high = 0;
            for (std::size_t t = begin; t < end; ++t) {
                const std::uint64_t key = DescendingKey(valueAt(t));
                low = std::min(low, key);
                high = std::max(high, key);
            }
            scratch.bounds[2 * b] = low;
            scratch.bounds[2 * b + 1] = high;
        }
    });
    const auto [low, high] = KeyRange(scratch.bounds);
    const int rangeBits = std::bit_width(high - low);
    // About four keys per bucket: a short series must not pay for scanning thousands of empty ones.
    const int topBits = std::clamp(static_cast<int>(std::bit_width(count)) - 2, 6, kTopBits);
    const int shift = std::max(0, rangeBits - topBits);
    const std::size_t buckets = static_cast<std::size_t>((high - low) >> shift) + 1;
    auto bucketOf = [&](double value) {
        return static_cast<std::size_t>((DescendingKey(value) - low) >> shift);
    };
    const int positionBits = static_cast<int>(std::bit_width(count - 1));

    // Each block zeroes its own row: a first run's fresh rows are touched on all threads.
    std::size_t* counts = scratch.counts.Reserve(blocks * buckets);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            std::size_t* count_ = counts + b * buckets;
            std::fill(count_, count_ + buckets, std::size_t{0});
            const std::size_t begin = b * blockSize, end = std::min(count, begin + blockSize);
            for (std::size_t t = begin; t < end; ++t) ++count_[bucketOf(valueAt(t))];
        }
    });
    scratch.starts.resize(buckets + 1);
    std::size_t running = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        scratch.starts[bucket] = running;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t here = counts[b * buckets + bucket];
            counts[b * buckets + bucket] = running;
            running += here;
        }
    }
    scratch.starts[buckets] = running;
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            std::size_t* offset = counts + b * buckets;
            const std::size_t begin = b * blockSize, end = std::min(count, begin + blockSize);
            for (std::size_t t = begin; t < end; ++t) {
                const double value = valueAt(t);
                const std::size_t to = offset[bucketOf(value)]++;
                bucketValues[to] = value;
                bucketPositions[to] = static_cast<std::int32_t>(count - 1 - t);
            }
        }
    });
    // Buckets are small and many: a task takes enough of them for about kBlockMin keys on
    // average, so a small count is sorted on the calling thread.
    const std::size_t tasks = std::max<std::size_t>(1, count / kBlockMin);
    ParallelFor(buckets, (buckets + tasks - 1) / tasks, [&](std::size_t u0, std::size_t u1) {
        BucketWork work;
        for (std::size_t u = u0; u < u1; ++u) {
            const std::size_t begin = scratch.starts[u], n = scratch.starts[u + 1] - begin;
            SortBucket(bucketValues + begin, bucketPositions + begin, n, low, shift, positionBits, work);
        }
    });
}

double OrderStatistic(double* values, std::size_t count, std::size_t rankFromTop, OrderScratch& scratch) {
    const std::size_t target = count - 1 - rankFromTop;  // rank from the bottom
    if (count < kSelectByCounts) {
        std::nth_element(values, values + target, values + count);
        return values[target];
    }
    if (count < kBlockMin * 2) return SelectByCounts(values, count, target, scratch);
    // Bucket the keys by their top bits within the range in use, find the bucket that holds the
    // rank, and select within that bucket alone. The key of a value is monotone in it, so the
    // value found is the one a full ordering has at that rank.
    auto ascending = [](double v) { return ~DescendingKey(v); };
    const std::size_t blocks = std::clamp<std::size_t>(count / kBlockMin, 1, ParallelWidth());
    const std::size_t blockSize = (count + blocks - 1) / blocks;
    scratch.bounds.assign(2 * blocks, 0);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            std::uint64_t low = ~std::uint64_t{0}, high = 0;
            for (std::size_t t = b * blockSize, end = std::min(count, t + blockSize); t < end; ++t) {
                const std::uint64_t key = ascending(values[t]);
                low = std::min(low, key);
                high = std::max(high, key);
            }
            scratch.bounds[2 * b] = low;
            scratch.bounds[2 * b + 1] = high;
        }
    });
    const auto [low, high] = KeyRange(scratch.bounds);
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - kTopBits);
    const std::size_t buckets = static_cast<std::size_t>((high - low) >> shift) + 1;
    auto bucketOf = [&](double v) { return static_cast<std::size_t>((ascending(v) - low) >> shift); };
    std::size_t* counts = scratch.counts.Reserve(blocks * buckets);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            std::fill(counts + b * buckets, counts + (b + 1) * buckets, std::size_t{0});
            for (std::size_t t = b * blockSize, end = std::min(count, t + blockSize); t < end; ++t)
                ++counts[b * buckets + bucketOf(values[t])];
        }
    });
    std::size_t chosen = 0, below = 0;
    for (;; ++chosen) {
        std::size_t here = 0;
        for (std::size_t b = 0; b < blocks; ++b) here += counts[b * buckets + chosen];
        if (below + here > target) break;
        below += here;
    }
    // Each block copies its members of the chosen bucket to its own stretch of the candidates.
    scratch.starts.resize(blocks + 1);
    std::size_t running = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        scratch.starts[b] = running;
        running += counts[b * buckets + chosen];
    }
    double* candidates = scratch.candidates.Reserve(running);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            double* out = candidates + scratch.starts[b];
            for (std::size_t t = b * blockSize, end = std::min(count, t + blockSize); t < end; ++t)
                if (bucketOf(values[t]) == chosen) *out++ = values[t];
        }
    });
    std::nth_element(candidates, candidates + (target - below), candidates + running);
    return candidates[target - below];
}

}  // namespace zembrol::spectral::detail
