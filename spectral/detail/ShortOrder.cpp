#include "spectral/detail/ShortOrder.hpp"

#include <algorithm>
#include <bit>

#include "spectral/detail/MendCells.hpp"
#include "spectral/detail/OrderKeys.hpp"

namespace zembrol::spectral::detail {
namespace {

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

// LayoutFor, which the short ordering's own copy inlines.
EntryLayout Layout(const std::uint64_t* keys, std::size_t count, std::uint64_t low, std::uint64_t high) {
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

}  // namespace

EntryLayout LayoutFor(const std::uint64_t* keys, std::size_t count, std::uint64_t low, std::uint64_t high) {
    return Layout(keys, count, low, high);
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
    const EntryLayout layout = Layout(keys, count, low, high);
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

}  // namespace zembrol::spectral::detail
