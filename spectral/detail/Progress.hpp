#pragma once
/// Counting of the long stages' report points. Totals and counters are 64-bit: N·log2 N passes
/// 2^31 from N = 2^27 on, and a wrapped total would move or drop the report points.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../../platform/Extended.hpp"

namespace zembrol::spectral::detail {

/// The most work a long stage does on its calling thread between two of its cancel checks or report
/// points, in units: one element of an array touched by one pass. About a millisecond on one core;
/// a run below it has no check but its report points.
inline constexpr std::size_t kCheckUnits = std::size_t{1} << 20;

/// A long stage's cancel check between its report points: the stage calls it with the units of work
/// it has done since its last call, each call at most kCheckUnits, and stops when it returns false.
/// It never yields and reports nothing, so the report points stay where they are. Cheap to copy; the
/// default check never stops.
class CancelCheck {
public:
    CancelCheck() = default;
    /// call(self, units).
    CancelCheck(bool (*call)(void*, std::size_t), void* self) : FCall(call), FSelf(self) {}
    bool operator()(std::size_t units) const { return FCall == nullptr || FCall(FSelf, units); }

private:
    bool (*FCall)(void*, std::size_t) = nullptr;
    void* FSelf = nullptr;
};

/// round(count · log2(count)), the logarithm in extended precision, half to even.
inline std::int64_t ProgressTotal(std::int64_t count) {
    if (count <= 0) return 0;
    // A power of two, which every spectrum is, has an exact logarithm: the product is already whole.
    if (std::has_single_bit(static_cast<std::uint64_t>(count)) && count <= std::int64_t{1} << 56)
        return count * std::countr_zero(static_cast<std::uint64_t>(count));
    const Extended product = static_cast<Extended>(count) * Log2(static_cast<Extended>(count));
    return static_cast<std::int64_t>(Nearbyint(product));
}

/// total div 20; a stage with fewer than twenty steps reports at every step instead of never.
inline std::int64_t ReportInterval(std::int64_t total) {
    return std::max<std::int64_t>(total / 20, 1);
}

/// Percent of a report: counter / total · 33 + base, in extended precision, passed as a double.
inline double ReportPercent(std::int64_t counter, std::int64_t total, double base) {
    return static_cast<double>(static_cast<Extended>(counter) / static_cast<Extended>(total) * 33 + base);
}

/// The operation counts of one butterfly pass of a transform at which a report point falls, in
/// rising order. A pass with `groups` groups and half span `half` counts 2 for each twiddle index
/// j = 1 .. half-1 and then 2 for each of its butterflies; only the counts reached by a butterfly
/// are tested against the interval. `start` is the count before the pass; returns the count after.
/// `point(count)` returns false to stop; ForEachPassReport then returns -1.
template <typename Point>
std::int64_t ForEachPassReport(std::int64_t start, std::int64_t groups, std::int64_t half,
                               std::int64_t interval, Point&& point) {
    if (half < 2) return start;
    const std::int64_t block = 2 * groups + 2;  // one twiddle index: its own step and its butterflies
    const std::int64_t end = start + (half - 1) * block;
    std::int64_t count = (start / interval + 1) * interval;
    if (count > end) return end;
    // The offset 1 .. block of a count within its twiddle index, carried from point to point
    // rather than divided out at each one.
    std::int64_t offset = (count - start - 1) % block + 1;
    const std::int64_t advance = interval % block;
    for (; count <= end; count += interval) {
        if (offset % 2 == 0 && offset >= 4 && !point(count)) return -1;
        offset += advance;
        if (offset > block) offset -= block;
    }
    return end;
}

}  // namespace zembrol::spectral::detail
