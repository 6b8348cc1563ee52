#pragma once
/// The spectral filter's stages spread their work over the platform's process-wide pool.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

#include "../../platform/Parallel.hpp"
#include "Progress.hpp"

namespace zembrol::spectral::detail {

using platform::ParallelWidth;
using platform::RangeBody;

/// platform::ParallelFor, for any callable. A range of one chunk runs right here, as the pool
/// would run it, without first wrapping the body in a RangeBody: a short series makes a dozen
/// such calls per run, and a lambda with more captures than a RangeBody holds inline would cost
/// an allocation each time. A larger range hands the pool a reference, never a copy.
template <typename Body>
inline void ParallelFor(std::size_t n, std::size_t grain, Body&& body) {
    if (n == 0) return;
    if (n <= grain) {
        body(std::size_t{0}, n);
        return;
    }
    platform::ParallelFor(n, grain, RangeBody(std::ref(body)));
}

/// A range's work spread over the pool with cancel checks on the calling thread, without waiting for
/// the other threads more often than ParallelFor does: the caller cuts each chunk it takes into
/// pieces of at most kCheckUnits units and checks after each, and once a check said stop every
/// thread leaves the chunks it has not started. The units counted are the caller's own work.
class CheckedRegion {
public:
    explicit CheckedRegion(const CancelCheck& check) : FCheck(check), FCaller(std::this_thread::get_id()) {}
    bool OnCaller() const { return std::this_thread::get_id() == FCaller; }
    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }
    /// The caller's check after `units` of its own work; false from the first stop on.
    bool Check(std::size_t units) {
        if (!FCheck(units)) FStop.store(true, std::memory_order_relaxed);
        return !Stopped();
    }

private:
    const CancelCheck& FCheck;
    std::thread::id FCaller;
    std::atomic<bool> FStop{false};
};

/// body(block, begin, end) for `blocks` blocks of `blockSize` of `count` items (the last one shorter),
/// each block's items in rising order, the blocks spread over the pool as ParallelFor(blocks, 1)
/// spreads them, each block in steps of at most kCheckUnits items with `check` after each of the
/// calling thread's. False when a check said stop: the steps after it are not run.
template <typename Body>
inline bool ForEachBlockChecked(std::size_t blocks, std::size_t blockSize, std::size_t count,
                                const CancelCheck& check, Body&& body) {
    CheckedRegion region(check);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        const bool caller = region.OnCaller();
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t end = std::min(count, (b + 1) * blockSize);
            for (std::size_t begin = std::min(count, b * blockSize); begin < end && !region.Stopped();) {
                const std::size_t stepEnd = std::min(end, begin + kCheckUnits);
                body(b, begin, stepEnd);
                if (caller) region.Check(stepEnd - begin);
                begin = stepEnd;
            }
        }
    });
    return !region.Stopped();
}

/// ParallelFor with `check` on the calling thread after at most kCheckUnits units of its own work
/// (`unitsPerItem` for each item). False as soon as a check said stop: every thread then leaves its
/// range at the end of its piece under way.
template <typename Body>
inline bool ParallelForChecked(std::size_t n, std::size_t grain, std::size_t unitsPerItem,
                               const CancelCheck& check, Body&& body) {
    const std::size_t piece = std::max<std::size_t>(1, kCheckUnits / std::max<std::size_t>(unitsPerItem, 1));
    CheckedRegion region(check);
    // Every thread cuts its chunks into pieces, so that after a stop none goes on for long; the
    // caller checks after each of its own.
    auto pieces = [&](std::size_t b, std::size_t e) {
        const bool caller = region.OnCaller();
        for (std::size_t p = b; p < e && !region.Stopped();) {
            const std::size_t q = std::min(e, p + piece);
            body(p, q);
            if (caller) region.Check((q - p) * unitsPerItem);
            p = q;
        }
    };
    // On one thread the range would be one chunk: the caller cuts it into pieces itself.
    if (n <= grain || ParallelWidth() < 2)
        pieces(0, n);
    else
        ParallelFor(n, grain, pieces);
    return !region.Stopped();
}

}  // namespace zembrol::spectral::detail
