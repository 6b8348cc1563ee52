// Built for AVX-512F (see CMakeLists.txt) and called only where the processor has it: every function
// here but the entry points has internal linkage, and no inline function or template of a shared
// header is used (not even std::min), so that no copy built for the vector unit can stand in for the
// baseline one elsewhere in the program.
#include <cstddef>
#include <cstdint>

// GCC 12 warns of the unset operand that the header's own unmasked forms start from, wherever they
// are inlined; the warning points into the header, whose lines alone these pragmas cover.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "spectral/detail/OrderKeys.hpp"
#include "spectral/detail/ShortOrder.hpp"

#if defined(ZEMBROL_WIDE_VECTORS)
namespace zembrol::spectral::detail {
namespace {

inline double DoubleOfKey(std::uint64_t key) {
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return __builtin_bit_cast(double, (key & sign) != 0 ? key ^ sign : ~key);
}

// The bitonic network of the vector unit, eight entries to a register, in the form whose stages all
// sort upwards: two sorted runs are merged by a first stage that compares each entry with its mirror
// in the other run (Flip), after which both halves are bitonic and every entry of the lower one is
// below every entry of the upper; halving stages (Clean) then sort each half.
#define ZEMBROL_WIDE __attribute__((always_inline)) inline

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
void BitonicSortWide(std::uint64_t* e, std::size_t padded) {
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

// FinishShortOrder's mending of cells of two, eight entries at a time, for sorted entries with
// dropped bits: entries t and t+1 of one cell change places when the later has the lower key. False,
// with index left to FinishShortOrder, where a cell holds three or more.
bool MendPairsWide(const std::uint64_t* e, const std::uint64_t* keys, std::size_t count, std::size_t padded,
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

}  // namespace

// SmallOrder with AVX-512: the keys, the entries and the positions eight at a time, and the bitonic
// network instead of the merges (a network has no choices to make, so it runs on the vector unit,
// which merges cannot use). The same order: no two entries are equal but the padding's copies.
void SmallOrderWide(const double* values, std::int32_t* index, std::size_t count) {
    alignas(64) std::uint64_t keys[kSmallWide];
    alignas(64) std::uint64_t entries[kSmallWide];
    std::size_t padded = 64;
    while (padded < count) padded *= 2;
    const __m512i none = _mm512_set1_epi64(-1);
    const __m512i magnitude = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF);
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
double SelectWide(const double* values, std::size_t count, std::size_t target,
                  std::uint64_t* const buffers[3]) {
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    // Each buffer has room for a whole register past its last key.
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
        const std::uint64_t low = a < b ? a : b, high = a < b ? b : a;
        const std::uint64_t pivot = high < c ? high : (low < c ? c : low);  // the median of the three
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
            lows += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(low)));
            highs += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(high)));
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
            return DoubleOfKey(key);
        }
        keys = above;
        n = highs;
        rank -= lows + equal;
        current = (current + 2) % 3;
    }
    return DoubleOfKey(NthKey(keys, n, rank));
}

}  // namespace zembrol::spectral::detail
#endif
