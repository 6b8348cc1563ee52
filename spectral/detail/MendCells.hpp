#pragma once
/// The mending of the cells that an ordering by truncated keys leaves tied, shared by the short
/// ordering and the radix sort.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zembrol::spectral::detail {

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

}  // namespace zembrol::spectral::detail
