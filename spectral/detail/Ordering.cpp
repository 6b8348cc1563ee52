#include "spectral/detail/Ordering.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

// The vector unit's short ordering is compiled for x86-64 alone and chosen when the processor runs it.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEMBROL_WIDE_VECTORS 1
// GCC 12 warns of the unset operand that the header's own unmasked forms start from, wherever they
// are inlined; the warning points into the header, whose lines alone these pragmas cover.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#define ZEMBROL_WIDE_VECTORS 0
#endif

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
constexpr std::size_t kSmall = 256;  // up to this a sort of one word per value is cheaper
// Up to this a sort of one word per value is cheaper on the vector unit.
constexpr std::size_t kSmallWide = 2048;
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

// A short ordering sorts one 64-bit entry per value: the key's offset from the lowest key above,
// the position reversed below, so that equal keys put the later position first and no two entries
// are equal. The sort needs no stability then, and moves one word per value instead of two.

// Puts a and b in rising order, without a branch.
inline void Exchange(std::uint64_t& a, std::uint64_t& b) {
    const std::uint64_t low = a < b ? a : b, high = a < b ? b : a;
    a = low;
    b = high;
}

// Sorts e[0 .. 7] with the 19 exchanges of the best known network for eight.
inline void SortEight(std::uint64_t* e) {
    std::uint64_t a0 = e[0], a1 = e[1], a2 = e[2], a3 = e[3], a4 = e[4], a5 = e[5], a6 = e[6], a7 = e[7];
    Exchange(a0, a2), Exchange(a1, a3), Exchange(a4, a6), Exchange(a5, a7);
    Exchange(a0, a4), Exchange(a1, a5), Exchange(a2, a6), Exchange(a3, a7);
    Exchange(a0, a1), Exchange(a2, a3), Exchange(a4, a5), Exchange(a6, a7);
    Exchange(a2, a4), Exchange(a3, a5);
    Exchange(a1, a4), Exchange(a3, a6);
    Exchange(a1, a2), Exchange(a3, a4), Exchange(a5, a6);
    e[0] = a0, e[1] = a1, e[2] = a2, e[3] = a3, e[4] = a4, e[5] = a5, e[6] = a6, e[7] = a7;
}

// Merges `pairs` neighbouring pairs of sorted runs of length m, from both ends of each at once: the
// front takes the smaller entry, the back the larger, m times each, and of equal ones (the padding's
// copies) the front the left, the back the right. Two runs of one length then never take a front or
// back step past their ends, so there is no test for a finished run, and the choices are selects
// rather than branches: the keys of a spectrum are in no order a branch predictor could learn. Each
// step of one merge waits for the load of the last; the merges of a group are interleaved so that
// their steps overlap. Only the index into the left run is kept: the right one follows from the
// count of steps taken.
template <std::size_t pairs>
inline void MergeRunPairs(const std::uint64_t* in, std::size_t m, std::uint64_t* out) {
    std::size_t front[pairs], back[pairs];
    for (std::size_t g = 0; g < pairs; ++g) {
        front[g] = 0;
        back[g] = m - 1;
    }
    for (std::size_t s = 0; s < m; ++s) {
        for (std::size_t g = 0; g < pairs; ++g) {
            const std::uint64_t* run = in + 2 * m * g;
            std::uint64_t* to = out + 2 * m * g;
            const std::uint64_t a = run[front[g]], b = run[m + s - front[g]];
            to[s] = b < a ? b : a;
            front[g] += !(b < a);
            const std::uint64_t c = run[back[g]], d = run[3 * m - 2 - s - back[g]];
            to[2 * m - 1 - s] = c > d ? c : d;
            back[g] -= c > d;
        }
    }
}

#if ZEMBROL_WIDE_VECTORS
// The bitonic network of the vector unit, eight entries to a register, in the form whose stages all
// sort upwards: two sorted runs are merged by a first stage that compares each entry with its mirror
// in the other run (Flip), after which both halves are bitonic and every entry of the lower one is
// below every entry of the upper; halving stages (Clean) then sort each half.
#define ZEMBROL_WIDE __attribute__((target("avx512f"), always_inline)) inline

ZEMBROL_WIDE __m512i Reversed(__m512i v) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), v);
}

// a := the smaller, b := the larger, lane by lane.
ZEMBROL_WIDE void Clean(__m512i& a, __m512i& b) {
    const __m512i low = _mm512_min_epu64(a, b);
    b = _mm512_max_epu64(a, b);
    a = low;
}

ZEMBROL_WIDE void Flip(__m512i& a, __m512i& b) {
    __m512i mirror = Reversed(b);
    Clean(a, mirror);
    b = Reversed(mirror);
}

// One halving stage within a register: the lanes in `upper` take the larger of each pair.
ZEMBROL_WIDE __m512i CleanLanes(__m512i v, __m512i partner, __mmask8 upper) {
    const __m512i other = _mm512_permutexvar_epi64(partner, v);
    return _mm512_mask_blend_epi64(upper, _mm512_min_epu64(v, other), _mm512_max_epu64(v, other));
}

// The halving stages of distance 4, 2 and 1 within a register: a bitonic eight comes out sorted.
ZEMBROL_WIDE __m512i CleanInRegister(__m512i v) {
    v = CleanLanes(v, _mm512_setr_epi64(4, 5, 6, 7, 0, 1, 2, 3), 0xF0);
    v = CleanLanes(v, _mm512_setr_epi64(2, 3, 0, 1, 6, 7, 4, 5), 0xCC);
    return CleanLanes(v, _mm512_setr_epi64(1, 0, 3, 2, 5, 4, 7, 6), 0xAA);
}

// Register r holds row r of an 8 x 8 matrix; afterwards it holds column r.
ZEMBROL_WIDE void Transpose(__m512i* v) {
    __m512i t[8], u[8];
    for (int r = 0; r < 8; r += 2) {
        t[r] = _mm512_unpacklo_epi64(v[r], v[r + 1]);  // columns 0, 2, 4, 6 of rows r and r+1
        t[r + 1] = _mm512_unpackhi_epi64(v[r], v[r + 1]);
    }
    const __m512i evenPairs = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i oddPairs = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int half = 0; half < 8; half += 4) {  // rows 0-3, then 4-7: columns c and c+4 of four rows
        u[half] = _mm512_permutex2var_epi64(t[half], evenPairs, t[half + 2]);
        u[half + 1] = _mm512_permutex2var_epi64(t[half + 1], evenPairs, t[half + 3]);
        u[half + 2] = _mm512_permutex2var_epi64(t[half], oddPairs, t[half + 2]);
        u[half + 3] = _mm512_permutex2var_epi64(t[half + 1], oddPairs, t[half + 3]);
    }
    const __m512i lowQuads = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i highQuads = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    for (int c = 0; c < 4; ++c) {
        v[c] = _mm512_permutex2var_epi64(u[c], lowQuads, u[c + 4]);
        v[c + 4] = _mm512_permutex2var_epi64(u[c], highQuads, u[c + 4]);
    }
}

// After the halving stages of distances 32 and more: those of 4, 2 and 1 registers, and within each.
ZEMBROL_WIDE void CleanBlock(__m512i* v) {
    for (int step = 4; step >= 1; step /= 2)
        for (int q = 0; q < 8; ++q)
            if ((q & step) == 0) Clean(v[q], v[q + step]);
    for (int q = 0; q < 8; ++q) v[q] = CleanInRegister(v[q]);
}

// Sorts 64 entries in eight registers: each column by the network for eight, so that after the
// transposition each register is sorted, then the merges of one register into two, four and eight.
ZEMBROL_WIDE void SortBlock(__m512i* v) {
    Clean(v[0], v[2]), Clean(v[1], v[3]), Clean(v[4], v[6]), Clean(v[5], v[7]);
    Clean(v[0], v[4]), Clean(v[1], v[5]), Clean(v[2], v[6]), Clean(v[3], v[7]);
    Clean(v[0], v[1]), Clean(v[2], v[3]), Clean(v[4], v[5]), Clean(v[6], v[7]);
    Clean(v[2], v[4]), Clean(v[3], v[5]);
    Clean(v[1], v[4]), Clean(v[3], v[6]);
    Clean(v[1], v[2]), Clean(v[3], v[4]), Clean(v[5], v[6]);
    Transpose(v);
    for (int q = 0; q < 8; q += 2) Flip(v[q], v[q + 1]);
    for (int q = 0; q < 8; ++q) v[q] = CleanInRegister(v[q]);
    for (int q = 0; q < 8; q += 4) {
        Flip(v[q], v[q + 3]);
        Flip(v[q + 1], v[q + 2]);
        Clean(v[q], v[q + 1]);
        Clean(v[q + 2], v[q + 3]);
    }
    for (int q = 0; q < 8; ++q) v[q] = CleanInRegister(v[q]);
    for (int q = 0; q < 4; ++q) Flip(v[q], v[7 - q]);
    CleanBlock(v);
}

// Sorts e[0 .. padded-1] in rising order (padded a power of two from 64 to kSmall, e aligned to 64
// bytes): blocks of 64 in registers, then the merges of blocks, whose stages of a distance of eight
// registers or more go through memory.
__attribute__((target("avx512f"))) void BitonicSortWide(std::uint64_t* e, std::size_t padded) {
    const std::size_t vectors = padded / 8;
    __m512i v[8];
    for (std::size_t q0 = 0; q0 < vectors; q0 += 8) {
        for (std::size_t q = 0; q < 8; ++q) v[q] = _mm512_load_si512(e + 8 * (q0 + q));
        SortBlock(v);
        for (std::size_t q = 0; q < 8; ++q) _mm512_store_si512(e + 8 * (q0 + q), v[q]);
    }
    for (std::size_t run = 8; run < vectors; run *= 2) {
        for (std::size_t q0 = 0; q0 < vectors; q0 += 2 * run)
            for (std::size_t i = 0; i < run; ++i) {
                __m512i a = _mm512_load_si512(e + 8 * (q0 + i)),
                        b = _mm512_load_si512(e + 8 * (q0 + 2 * run - 1 - i));
                Flip(a, b);
                _mm512_store_si512(e + 8 * (q0 + i), a);
                _mm512_store_si512(e + 8 * (q0 + 2 * run - 1 - i), b);
            }
        for (std::size_t step = run / 2; step >= 8; step /= 2)
            for (std::size_t q = 0; q < vectors; ++q) {
                if ((q & step) != 0) continue;
                __m512i a = _mm512_load_si512(e + 8 * q), b = _mm512_load_si512(e + 8 * (q + step));
                Clean(a, b);
                _mm512_store_si512(e + 8 * q, a);
                _mm512_store_si512(e + 8 * (q + step), b);
            }
        for (std::size_t q0 = 0; q0 < vectors; q0 += 8) {
            for (std::size_t q = 0; q < 8; ++q) v[q] = _mm512_load_si512(e + 8 * (q0 + q));
            CleanBlock(v);
            for (std::size_t q = 0; q < 8; ++q) _mm512_store_si512(e + 8 * (q0 + q), v[q]);
        }
    }
}

#undef ZEMBROL_WIDE
#endif

// How a short ordering's entries hold the keys: the offset from the lowest key above the position
// reversed. The offsets are exact when the keys' range fits beside the position. Otherwise the few
// keys farthest from the lowest (a spectrum's mean-free bin 0, far below all others, above all) share
// the top cell of the range, which is sorted by the full keys afterwards; where many would, all
// offsets drop their lowest bits instead, and entries whose keys agree in all the bits kept are put
// in order by the full keys after the sort.
struct EntryLayout {
    int positionBits;
    std::uint64_t last;     // the highest position, all ones in positionBits bits
    std::uint64_t topCell;  // the largest offset an entry holds
    int dropped;
    std::size_t inTopCell;  // entries clamped to the top cell, with nothing dropped
};

EntryLayout LayoutFor(const std::uint64_t* keys, std::size_t count, std::uint64_t low, std::uint64_t high) {
    EntryLayout layout{};
    layout.positionBits = static_cast<int>(std::bit_width(count - 1));
    layout.last = (std::uint64_t{1} << layout.positionBits) - 1;
    layout.topCell = ~std::uint64_t{0} >> layout.positionBits;
    const int cellBits = 64 - layout.positionBits, rangeBits = static_cast<int>(std::bit_width(high - low));
    if (rangeBits <= cellBits) return layout;
    for (std::size_t t = 0; t < count; ++t) layout.inTopCell += keys[t] - low >= layout.topCell;
    // A few in the top cell cost a short sort; beyond that, dropping bits costs less.
    constexpr std::size_t kFewInTopCell = 16;
    if (layout.inTopCell > kFewInTopCell) {
        layout.dropped = rangeBits - cellBits;
        layout.inTopCell = 0;
    }
    return layout;
}

// index[0 .. count-1] from entries sorted by their cells (the bits above positionBits), mending
// what the cells left tied: a cell of more than two entries is sorted by full key (keyOf), equal
// keys the later position first; entries t and t+1 of a cell of two change places when the later
// one has the lower key (a sorted cell of more has no such pair).
template <typename KeyOf, typename PositionOf>
void MendCells(std::uint64_t* entry, std::size_t count, int positionBits, KeyOf keyOf, PositionOf positionOf,
               std::int32_t* index) {
    auto sameCell = [&](std::size_t t, std::size_t u) {
        return ((entry[t] ^ entry[u]) >> positionBits) == 0;
    };
    bool crowded = false;
    for (std::size_t t = 0; t + 2 < count; ++t) crowded |= sameCell(t, t + 1) & sameCell(t + 1, t + 2);
    if (crowded) {
        for (std::size_t t = 0; t < count;) {
            std::size_t end = t + 1;
            while (end < count && sameCell(t, end)) ++end;
            if (end - t > 2)
                std::sort(entry + t, entry + end, [&](std::uint64_t a, std::uint64_t b) {
                    const std::uint64_t ka = keyOf(a), kb = keyOf(b);
                    return ka != kb ? ka < kb : positionOf(a) > positionOf(b);
                });
            t = end;
        }
    }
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

// index[0 .. count-1] from the sorted entries e, mending what the entries left tied.
void FinishShortOrder(std::uint64_t* e, const std::uint64_t* keys, std::size_t count,
                      const EntryLayout& layout, std::int32_t* index) {
    const std::uint64_t last = layout.last;
    auto positionOf = [&](std::uint64_t entry) { return static_cast<std::int32_t>(last - (entry & last)); };
    auto byKey = [&](std::uint64_t a, std::uint64_t b) {
        const std::uint64_t ka = keys[positionOf(a)], kb = keys[positionOf(b)];
        return ka != kb ? ka < kb : positionOf(a) > positionOf(b);
    };
    if (layout.dropped == 0) {
        // The top cell's entries are the last ones.
        if (layout.inTopCell > 1) std::sort(e + count - layout.inTopCell, e + count, byKey);
        for (std::size_t t = 0; t < count; ++t) index[t] = positionOf(e[t]);
        return;
    }
    MendCells(
        e, count, layout.positionBits, [&](std::uint64_t entry) { return keys[positionOf(entry)]; },
        positionOf, index);
}

// The ordering of 2 .. kSmall values as a sort of one entry per value (EntryLayout), no two equal:
// a sorting network for runs of eight, then merges of distinct entries, which need no stability.
void SmallOrder(const double* values, std::int32_t* index, std::size_t count) {
    std::uint64_t keys[kSmall];
    alignas(64) std::uint64_t entries[2][kSmall];
    std::uint64_t low = ~std::uint64_t{0}, high = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint64_t key = DescendingKey(values[t]);
        keys[t] = key;
        low = std::min(low, key);
        high = std::max(high, key);
    }
    const EntryLayout layout = LayoutFor(keys, count, low, high);
    std::uint64_t* e = entries[0];
    for (std::size_t t = 0; t < count; ++t)
        e[t] = std::min((keys[t] - low) >> layout.dropped, layout.topCell) << layout.positionBits |
               (layout.last - t);
    // Padding above every entry; an entry that equals it decodes to the same position.
    const std::size_t padded = std::max<std::size_t>(8, std::bit_ceil(count));
    std::fill(e + count, e + padded, ~std::uint64_t{0});
    for (std::size_t t = 0; t < padded; t += 8) SortEight(e + t);
    std::uint64_t* out = entries[1];
    for (std::size_t m = 8; m < padded; m *= 2) {
        const std::size_t pairs = padded / (2 * m);
        if (pairs >= 4)
            for (std::size_t p = 0; p < pairs; p += 4) MergeRunPairs<4>(e + 2 * m * p, m, out + 2 * m * p);
        else if (pairs == 2)
            MergeRunPairs<2>(e, m, out);
        else
            MergeRunPairs<1>(e, m, out);
        std::swap(e, out);
    }
    FinishShortOrder(e, keys, count, layout, index);
}

#if ZEMBROL_WIDE_VECTORS
// FinishShortOrder's mending of cells of two, eight entries at a time, for sorted entries with
// dropped bits: entries t and t+1 of one cell change places when the later has the lower key. False,
// with index left to FinishShortOrder, where a cell holds three or more.
__attribute__((target("avx512f"))) bool MendPairsWide(const std::uint64_t* e, const std::uint64_t* keys,
                                                      std::size_t count, std::size_t padded,
                                                      const EntryLayout& layout, std::int32_t* index) {
    std::uint8_t swaps[kSmallWide / 8];
    const __m512i last = _mm512_set1_epi64(static_cast<long long>(layout.last));
    const __m128i shift = _mm_cvtsi32_si128(layout.positionBits);
    auto lanesBelow = [](std::size_t n) { return static_cast<__mmask8>(n >= 8 ? 0xFF : (1u << n) - 1); };
    unsigned sameBefore = 0;  // entries t-1 and t share a cell, for the first lane
    for (std::size_t t = 0; t < count; t += 8) {
        const __m512i here = _mm512_load_si512(e + t);
        const __m512i next = t + 8 < padded ? _mm512_load_si512(e + t + 8) : _mm512_setzero_si512();
        const __m512i after = _mm512_alignr_epi64(next, here, 1);  // entry t+1 of lane t
        const __mmask8 paired = lanesBelow(count - t - 1);
        const __mmask8 same = _mm512_mask_cmpeq_epu64_mask(paired, _mm512_srl_epi64(here, shift),
                                                           _mm512_srl_epi64(after, shift));
        const unsigned bits = same;
        if ((bits & (bits >> 1)) != 0 || (sameBefore & bits & 1) != 0) return false;
        sameBefore = bits >> 7;
        __mmask8 swap = 0;
        if (same != 0) {
            const __m512i key = _mm512_mask_i64gather_epi64(
                _mm512_setzero_si512(), same, _mm512_sub_epi64(last, _mm512_and_si512(here, last)),
                reinterpret_cast<const long long*>(keys), 8);
            const __m512i keyAfter = _mm512_mask_i64gather_epi64(
                _mm512_setzero_si512(), same, _mm512_sub_epi64(last, _mm512_and_si512(after, last)),
                reinterpret_cast<const long long*>(keys), 8);
            swap = _mm512_mask_cmplt_epu64_mask(same, keyAfter, key);
        }
        swaps[t / 8] = swap;
    }
    __m512i previous = _mm512_setzero_si512();
    unsigned swappedBefore = 0;
    for (std::size_t t = 0; t < count; t += 8) {
        const __m512i here = _mm512_load_si512(e + t);
        const __m512i next = t + 8 < padded ? _mm512_load_si512(e + t + 8) : _mm512_setzero_si512();
        const __m512i after = _mm512_alignr_epi64(next, here, 1),
                      before = _mm512_alignr_epi64(here, previous, 7);
        const unsigned swap = swaps[t / 8];
        __m512i taken = _mm512_mask_blend_epi64(static_cast<__mmask8>(swap), here, after);
        taken = _mm512_mask_blend_epi64(static_cast<__mmask8>((swap << 1) | swappedBefore), taken, before);
        _mm512_mask_cvtepi64_storeu_epi32(index + t, lanesBelow(count - t),
                                          _mm512_sub_epi64(last, _mm512_and_si512(taken, last)));
        swappedBefore = swap >> 7;
        previous = here;
    }
    return true;
}

// SmallOrder with AVX-512: the keys, the entries and the positions eight at a time, and the bitonic
// network instead of the merges (a network has no choices to make, so it runs on the vector unit,
// which merges cannot use). The same order: no two entries are equal but the padding's copies.
__attribute__((target("avx512f"))) void SmallOrderWide(const double* values, std::int32_t* index,
                                                       std::size_t count) {
    alignas(64) std::uint64_t keys[kSmallWide];
    alignas(64) std::uint64_t entries[kSmallWide];
    const std::size_t padded = std::max<std::size_t>(64, std::bit_ceil(count));
    const __m512i none = _mm512_set1_epi64(-1);
    const __m512i magnitude = _mm512_set1_epi64(std::numeric_limits<std::int64_t>::max());
    __m512i lows = none, highs = _mm512_setzero_si512();
    for (std::size_t t = 0; t < count; t += 8) {
        const auto in = static_cast<__mmask8>(count - t >= 8 ? 0xFF : (1u << (count - t)) - 1);
        const __m512i raw = _mm512_maskz_loadu_epi64(in, values + t);
        // DescendingKey, eight at a time: -0 as +0, then the sign's flip.
        const __m512i bits = _mm512_maskz_mov_epi64(_mm512_test_epi64_mask(raw, magnitude), raw);
        const __m512i key =
            _mm512_xor_si512(bits, _mm512_andnot_si512(_mm512_srai_epi64(bits, 63), magnitude));
        _mm512_store_si512(keys + t, key);
        lows = _mm512_mask_min_epu64(lows, in, lows, key);
        highs = _mm512_mask_max_epu64(highs, in, highs, key);
    }
    const std::uint64_t low = _mm512_reduce_min_epu64(lows), high = _mm512_reduce_max_epu64(highs);
    const EntryLayout layout = LayoutFor(keys, count, low, high);
    const __m512i lowKey = _mm512_set1_epi64(static_cast<long long>(low));
    const __m512i topCell = _mm512_set1_epi64(static_cast<long long>(layout.topCell));
    const __m128i dropped = _mm_cvtsi32_si128(layout.dropped), shift = _mm_cvtsi32_si128(layout.positionBits);
    const __m512i lanes = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (std::size_t t = 0; t < padded; t += 8) {
        if (t >= count) {
            _mm512_store_si512(entries + t, none);
            continue;
        }
        const __m512i offset = _mm512_min_epu64(
            _mm512_srl_epi64(_mm512_sub_epi64(_mm512_load_si512(keys + t), lowKey), dropped), topCell);
        const __m512i reversed =
            _mm512_sub_epi64(_mm512_set1_epi64(static_cast<long long>(layout.last - t)), lanes);
        // Padding above every entry; an entry that equals it decodes to the same position.
        const auto in = static_cast<__mmask8>(count - t >= 8 ? 0xFF : (1u << (count - t)) - 1);
        _mm512_store_si512(entries + t,
                           _mm512_mask_or_epi64(none, in, _mm512_sll_epi64(offset, shift), reversed));
    }
    BitonicSortWide(entries, padded);
    if (layout.dropped != 0 && MendPairsWide(entries, keys, count, padded, layout, index)) return;
    if (layout.dropped != 0 || layout.inTopCell > 1)
        return FinishShortOrder(entries, keys, count, layout, index);
    const __m512i last = _mm512_set1_epi64(static_cast<long long>(layout.last));
    for (std::size_t t = 0; t < count; t += 8) {
        const auto in = static_cast<__mmask8>(count - t >= 8 ? 0xFF : (1u << (count - t)) - 1);
        const __m512i position =
            _mm512_sub_epi64(last, _mm512_and_si512(_mm512_load_si512(entries + t), last));
        _mm512_mask_cvtepi64_storeu_epi32(index + t, in, position);
    }
}

// The value at rising rank `target` of values[0 .. count-1] (no NaN, count up to kSmallWide), by
// a selection on the vector unit: each pass splits the keys around a pivot, eight at a time, those
// below and those above compressed into their own buffers, and goes on in the part that holds the
// rank. The keys order the doubles totally (-0 below +0), so the value comes back bit for bit.
__attribute__((target("avx512f"))) double SelectWide(const double* values, std::size_t count,
                                                     std::size_t target, OrderScratch& scratch) {
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    // Each buffer has room for a whole register past its last key.
    std::uint64_t* buffers[3] = {scratch.entries.Reserve(count + 8), scratch.entriesSwap.Reserve(count + 8),
                                 scratch.selection.Reserve(count + 8)};
    std::uint64_t* keys = buffers[0];
    const __m512i signs = _mm512_set1_epi64(static_cast<long long>(sign));
    for (std::size_t t = 0; t < count; t += 8) {
        const auto in = static_cast<__mmask8>(count - t >= 8 ? 0xFF : (1u << (count - t)) - 1);
        const __m512i raw = _mm512_maskz_loadu_epi64(in, values + t);
        // Negative values with all bits flipped, others with the sign's alone.
        _mm512_storeu_si512(keys + t,
                            _mm512_xor_si512(raw, _mm512_or_si512(_mm512_srai_epi64(raw, 63), signs)));
    }
    std::size_t n = count, rank = target;
    int current = 0;
    constexpr std::size_t kShort = 16;
    constexpr int kMostPasses = 48;  // beyond this, keys that keep the pivots unlucky go to nth_element
    for (int pass = 0; n > kShort && pass < kMostPasses; ++pass) {
        const std::uint64_t a = keys[0], b = keys[n / 2], c = keys[n - 1];
        const std::uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::uint64_t* below = buffers[(current + 1) % 3];
        std::uint64_t* above = buffers[(current + 2) % 3];
        const __m512i p = _mm512_set1_epi64(static_cast<long long>(pivot));
        std::size_t lows = 0, highs = 0;
        for (std::size_t t = 0; t < n; t += 8) {
            const auto in = static_cast<__mmask8>(n - t >= 8 ? 0xFF : (1u << (n - t)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi64(in, keys + t);
            const __mmask8 low = _mm512_mask_cmplt_epu64_mask(in, v, p),
                           high = _mm512_mask_cmpgt_epu64_mask(in, v, p);
            _mm512_storeu_si512(below + lows, _mm512_maskz_compress_epi64(low, v));
            _mm512_storeu_si512(above + highs, _mm512_maskz_compress_epi64(high, v));
            lows += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(low)));
            highs += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(high)));
        }
        const std::size_t equal = n - lows - highs;
        std::uint64_t key;
        if (rank < lows) {
            keys = below;
            n = lows;
            current = (current + 1) % 3;
            continue;
        }
        if (rank < lows + equal) {
            key = pivot;
            return std::bit_cast<double>((key & sign) != 0 ? key ^ sign : ~key);
        }
        keys = above;
        n = highs;
        rank -= lows + equal;
        current = (current + 2) % 3;
    }
    std::nth_element(keys, keys + rank, keys + n);
    const std::uint64_t key = keys[rank];
    return std::bit_cast<double>((key & sign) != 0 ? key ^ sign : ~key);
}
#endif

}  // namespace

bool HasWideVectors() {
#if ZEMBROL_WIDE_VECTORS
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
#else
    return false;
#endif
}

namespace {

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

    // The sort keeps equal keys in the order they came, the later position first.
    MendCells(
        entry, count, positionBits, [&](std::uint64_t e) { return DescendingKey(values[e & positionMask]); },
        positionOf, index);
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
    std::size_t i = 0;
    bool nan = false;
#if ZEMBROL_WIDE_VECTORS
    // Eight at a time with the baseline's SSE2, in four rows: the compiler leaves the plain loop
    // one value at a time, and a short run tests some hundreds of values this way.
    __m128d rows[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (; i + 8 <= count; i += 8)
        for (int row = 0; row < 4; ++row) {
            const __m128d v = _mm_loadu_pd(values + i + 2 * row);
            rows[row] = _mm_or_pd(rows[row], _mm_cmpunord_pd(v, v));
        }
    nan = _mm_movemask_pd(_mm_or_pd(_mm_or_pd(rows[0], rows[1]), _mm_or_pd(rows[2], rows[3]))) != 0;
#endif
    for (; i < count; ++i) nan |= std::isnan(values[i]);
    return nan;
}

void FastOrder(const double* values, std::int32_t* index, std::size_t count, OrderScratch& scratch,
               double* spare, bool wide) {
    if (count == 0) return;
    if (count == 1) {
        index[0] = 0;
        return;
    }
#if ZEMBROL_WIDE_VECTORS
    if (wide && count <= kSmallWide && HasWideVectors()) return SmallOrderWide(values, index, count);
#else
    (void)wide;
#endif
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

double OrderStatistic(double* values, std::size_t count, std::size_t rankFromTop, OrderScratch& scratch,
                      bool wide) {
    const std::size_t target = count - 1 - rankFromTop;  // rank from the bottom
#if ZEMBROL_WIDE_VECTORS
    // Below kSelectByCounts nth_element costs less.
    if (wide && count >= kSelectByCounts && count <= kSmallWide && HasWideVectors())
        return SelectWide(values, count, target, scratch);
#else
    (void)wide;
#endif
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
