#include "spectral/detail/Ordering.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Cpu.hpp"
#include "spectral/detail/MendCells.hpp"
#include "spectral/detail/OrderKeys.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/ShortOrder.hpp"

namespace zembrol::spectral::detail {
namespace {

constexpr int kDigitBits = 11;
constexpr std::size_t kDigitBuckets = std::size_t{1} << kDigitBits;
constexpr std::size_t kBucketSort = 512;
// Below this, one block of FastOrder's distribution would run on one thread anyway; a plain
// radix sort of the keys' top bits costs less there.
constexpr std::size_t kRadixBelow = std::size_t{1} << 16;
constexpr int kCellDigitBits = 11;
constexpr int kCellDigits = 3;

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

    // The sort keeps equal keys in the order they came, the later position first.
    MendCells(
        entry, count, positionBits, [&](std::uint64_t e) { return DescendingKey(values[e & positionMask]); },
        positionOf, index);
}

}  // namespace

// The smallest and largest key over all blocks, from their (low, high) pairs.
std::pair<std::uint64_t, std::uint64_t> KeyRange(const std::vector<std::uint64_t>& bounds) {
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (std::size_t b = 0; b + 1 < bounds.size(); b += 2) {
        low = std::min(low, bounds[b]);
        high = std::max(high, bounds[b + 1]);
    }
    return {low, high};
}

// In four rows so that no comparison waits for the last one.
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

bool HasWideVectors() {
#if defined(ZEMBROL_WIDE_VECTORS)
    return platform::CpuAllows(platform::CpuLevel::Avx512);
#else
    return false;
#endif
}

bool HasNaN(const double* values, std::size_t count) {
    std::size_t i = 0;
    bool nan = false;
#if defined(__SSE2__)
    // Eight at a time with the baseline's SSE2, in four rows: the compiler leaves the plain loop
    // one value at a time, and a short run tests some hundreds of values this way.
    if (platform::CpuAllows(platform::CpuLevel::Sse2)) {
        __m128d rows[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (; i + 8 <= count; i += 8)
            for (int row = 0; row < 4; ++row) {
                const __m128d v = _mm_loadu_pd(values + i + 2 * row);
                rows[row] = _mm_or_pd(rows[row], _mm_cmpunord_pd(v, v));
            }
        nan = _mm_movemask_pd(_mm_or_pd(_mm_or_pd(rows[0], rows[1]), _mm_or_pd(rows[2], rows[3]))) != 0;
    }
#endif
    for (; i < count; ++i) nan |= std::isnan(values[i]);
    return nan;
}

bool FastOrder(const double* values, std::int32_t* index, std::size_t count, OrderScratch& scratch,
               double* spare, bool wide, const CancelCheck& check) {
    if (count == 0) return true;
    if (count == 1) {
        index[0] = 0;
        return true;
    }
#if defined(ZEMBROL_WIDE_VECTORS)
    if (wide && count <= kSmallWide && HasWideVectors()) {
        SmallOrderWide(values, index, count);
        return true;
    }
#else
    (void)wide;
#endif
    if (count <= kSmall) {
        SmallOrder(values, index, count);
        return true;
    }
    if (count < kRadixBelow) {
        RadixOrder(values, index, count, scratch);
        return true;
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

    // Each phase goes over the blocks in steps, with cancel checks between them.
    if (!BlockKeyBounds(blocks, blockSize, count, check, scratch.bounds,
                        [&](std::size_t t) { return DescendingKey(valueAt(t)); }))
        return false;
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

    std::size_t* counts = scratch.counts.Reserve(blocks * buckets);
    if (!CountByBlock(blocks, blockSize, count, buckets, check, counts,
                      [&](std::size_t t) { return bucketOf(valueAt(t)); }))
        return false;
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
    const bool distributed = ForEachBlockChecked(
        blocks, blockSize, count, check, [&](std::size_t b, std::size_t begin, std::size_t end) {
            std::size_t* offset = counts + b * buckets;
            for (std::size_t t = begin; t < end; ++t) {
                const double value = valueAt(t);
                const std::size_t to = offset[bucketOf(value)]++;
                bucketValues[to] = value;
                bucketPositions[to] = static_cast<std::int32_t>(count - 1 - t);
            }
        });
    if (!distributed) return false;
    // Buckets are small and many: a task takes enough of them for about kBlockMin keys on
    // average, so a small count is sorted on the calling thread. A bucket's sort costs a few
    // units per key.
    const std::size_t tasks = std::max<std::size_t>(1, count / kBlockMin);
    return ParallelForChecked(
        buckets, (buckets + tasks - 1) / tasks, 4 * (count / buckets + 1), check,
        [&](std::size_t u0, std::size_t u1) {
            BucketWork work;
            for (std::size_t u = u0; u < u1; ++u) {
                const std::size_t begin = scratch.starts[u], n = scratch.starts[u + 1] - begin;
                SortBucket(bucketValues + begin, bucketPositions + begin, n, low, shift, positionBits, work);
            }
        });
}

}  // namespace zembrol::spectral::detail
