#pragma once
/// The short ordering (up to kSmall values, kSmallWide on the vector unit): one 64-bit entry per
/// value, sorted. Its vector form lives in ShortOrder_avx512.cpp, with the vector unit's selection.
#include <cstddef>
#include <cstdint>

namespace zembrol::spectral::detail {

// A short ordering sorts one 64-bit entry per value: the key's offset from the lowest key above,
// the position reversed below, so that equal keys put the later position first and no two entries
//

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

EntryLayout LayoutFor(const std::uint64_t* keys, std::size_t count, std::uint64_t low, std::uint64_t high);
/// index[0 .. count-1] from the sorted entries e, mending what the entries left tied.
void FinishShortOrder(std::uint64_t* e, const std::uint64_t* keys, std::size_t count,
                      const EntryLayout& layout, std::int32_t* index);
/// The ordering of 2 .. kSmall values as a sort of one entry per value (EntryLayout), no two equal:
/// a sorting network for runs of eight, then merges of distinct entries, which need no stability.
void SmallOrder(const double* values, std::int32_t* index, std::size_t count);

/// SmallOrder on the vector unit (AVX-512F), 2 .. kSmallWide values.
void SmallOrderWide(const double* values, std::int32_t* index, std::size_t count);
/// The value at rising rank `target` of values[0 .. count-1] (no NaN, count up to kSmallWide) on the
/// vector unit (AVX-512F); `buffers` are three of count + 8 entries each.
double SelectWide(const double* values, std::size_t count, std::size_t target,
                  std::uint64_t* const buffers[3]);
/// The key at rising rank `rank` of keys[0 .. n-1], which it may reorder: SelectWide's last step,
/// built for the baseline.
std::uint64_t NthKey(std::uint64_t* keys, std::size_t n, std::size_t rank);

}  // namespace zembrol::spectral::detail
