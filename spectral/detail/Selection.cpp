#include <algorithm>
#include <bit>

#include "spectral/detail/OrderKeys.hpp"
#include "spectral/detail/Ordering.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/ShortOrder.hpp"

namespace zembrol::spectral::detail {
namespace {

// From this count on a selection counts the values by their keys' top bits first.
constexpr std::size_t kSelectByCounts = 256;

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

std::uint64_t NthKey(std::uint64_t* keys, std::size_t n, std::size_t rank) {
    std::nth_element(keys, keys + rank, keys + n);
    return keys[rank];
}

double OrderStatistic(double* values, std::size_t count, std::size_t rankFromTop, OrderScratch& scratch,
                      bool wide, const CancelCheck& check) {
    const std::size_t target = count - 1 - rankFromTop;  // rank from the bottom
#if defined(ZEMBROL_WIDE_VECTORS)
    // Below kSelectByCounts nth_element costs less.
    if (wide && count >= kSelectByCounts && count <= kSmallWide && HasWideVectors()) {
        std::uint64_t* const buffers[3] = {scratch.entries.Reserve(count + 8),
                                           scratch.entriesSwap.Reserve(count + 8),
                                           scratch.selection.Reserve(count + 8)};
        return SelectWide(values, count, target, buffers);
    }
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
    // Each pass goes over the blocks in steps, with cancel checks between them.
    if (!BlockKeyBounds(blocks, blockSize, count, check, scratch.bounds,
                        [&](std::size_t t) { return ascending(values[t]); }))
        return 0.0;
    const auto [low, high] = KeyRange(scratch.bounds);
    const int shift = std::max(0, static_cast<int>(std::bit_width(high - low)) - kTopBits);
    const std::size_t buckets = static_cast<std::size_t>((high - low) >> shift) + 1;
    auto bucketOf = [&](double v) { return static_cast<std::size_t>((ascending(v) - low) >> shift); };
    std::size_t* counts = scratch.counts.Reserve(blocks * buckets);
    if (!CountByBlock(blocks, blockSize, count, buckets, check, counts,
                      [&](std::size_t t) { return bucketOf(values[t]); }))
        return 0.0;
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
    const bool copied = ForEachBlockChecked(
        blocks, blockSize, count, check, [&](std::size_t b, std::size_t begin, std::size_t end) {
            double* out = candidates + scratch.starts[b];  // each round goes on where the last one ended
            for (std::size_t t = begin; t < end; ++t)
                if (bucketOf(values[t]) == chosen) *out++ = values[t];
            scratch.starts[b] = static_cast<std::size_t>(out - candidates);
        });
    if (!copied) return 0.0;
    std::nth_element(candidates, candidates + (target - below), candidates + running);
    return candidates[target - below];
}

}  // namespace zembrol::spectral::detail
