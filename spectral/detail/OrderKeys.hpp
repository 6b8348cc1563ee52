#pragma once
/// What the orderings and selections of Ordering.hpp share: the keys that order doubles as
/// unsigned integers, and the sizes at which their paths change.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Parallel.hpp"

// The vector unit's short ordering and selection (ShortOrder_avx512.cpp) are built for x86-64 alone.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEMBROL_WIDE_VECTORS 1
#endif

namespace zembrol::spectral::detail {

// Key whose ascending unsigned order is the value's descending order; both zeros get one key.
// Without a branch: the sign of a spectrum's values is no pattern, nor is a zero among them.
inline std::uint64_t DescendingKey(double value) {
    const std::uint64_t raw = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t bits = (raw << 1) != 0 ? raw : 0;
    const auto negative = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
    return bits ^ (~negative & ~(std::uint64_t{1} << 63));
}

inline constexpr int kTopBits = 14;         // the first pass splits the key range into at most 2^14 buckets
inline constexpr std::size_t kSmall = 256;  // up to this a sort of one word per value is cheaper
// Up to this a sort of one word per value is cheaper on the vector unit.
inline constexpr std::size_t kSmallWide = 2048;
inline constexpr std::size_t kBlockMin = std::size_t{1} << 15;

/// The largest and the smallest of values without NaN (either zero where both are there: they
/// have one key).
std::pair<double, double> Extremes(const double* values, std::size_t count);
/// The smallest and largest key over all blocks, from their (low, high) pairs.
std::pair<std::uint64_t, std::uint64_t> KeyRange(const std::vector<std::uint64_t>& bounds);

/// bounds[2b], bounds[2b + 1] := the smallest and the largest keyAt(t) of block b, for the blocks of
/// ForEachBlockChecked; false when a check said stop.
template <typename KeyAt>
bool BlockKeyBounds(std::size_t blocks, std::size_t blockSize, std::size_t count, const CancelCheck& check,
                    std::vector<std::uint64_t>& bounds, KeyAt&& keyAt) {
    bounds.assign(2 * blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) bounds[2 * b] = ~std::uint64_t{0};
    return ForEachBlockChecked(blocks, blockSize, count, check,
                               [&](std::size_t b, std::size_t begin, std::size_t end) {
                                   std::uint64_t low = bounds[2 * b], high = bounds[2 * b + 1];
                                   for (std::size_t t = begin; t < end; ++t) {
                                       const std::uint64_t key = keyAt(t);
                                       low = low < key ? low : key;
                                       high = high > key ? high : key;
                                   }
                                   bounds[2 * b] = low;
                                   bounds[2 * b + 1] = high;
                               });
}

/// counts[b·buckets + k] := the items t of block b with bucketAt(t) = k; each block zeroes its own
/// row, so that a first run's fresh rows are touched on all threads. False when a check said stop.
template <typename BucketAt>
bool CountByBlock(std::size_t blocks, std::size_t blockSize, std::size_t count, std::size_t buckets,
                  const CancelCheck& check, std::size_t* counts, BucketAt&& bucketAt) {
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b)
            std::fill(counts + b * buckets, counts + (b + 1) * buckets, std::size_t{0});
    });
    return ForEachBlockChecked(blocks, blockSize, count, check,
                               [&](std::size_t b, std::size_t begin, std::size_t end) {
                                   std::size_t* row = counts + b * buckets;
                                   for (std::size_t t = begin; t < end; ++t) ++row[bucketAt(t)];
                               });
}

}  // namespace zembrol::spectral::detail
