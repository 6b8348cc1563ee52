#include "spectral/Cleaning.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zembrol::spectral {

TMissing FindMissing(std::span<const double> x) {
    TMissing missing;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isnan(x[i])) continue;
        if (missing.Count++ == 0) missing.First = i;
    }
    return missing;
}

std::size_t FillGaps(std::span<double> x, std::span<std::uint8_t> filled) {
    if (filled.size() != x.size())
        throw std::invalid_argument("FillGaps: the mask's length differs from the series'");
    const std::size_t n = x.size();
    std::size_t count = 0;
    std::size_t last = n;  // the last finite sample seen; n before the first
    for (std::size_t i = 0; i < n; ++i) filled[i] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(x[i])) continue;
        const std::size_t from = last == n ? 0 : last + 1;
        for (std::size_t j = from; j < i; ++j) {
            // Each sample of the gap from its two ends: no running sum that drifts over a long gap.
            const double t = last == n ? 0.0 : static_cast<double>(j - last) / static_cast<double>(i - last);
            x[j] = last == n ? x[i] : x[last] + t * (x[i] - x[last]);
            filled[j] = 1;
        }
        count += i - from;
        last = i;
    }
    if (last == n) {  // nothing finite to fill from
        for (std::size_t i = 0; i < n; ++i) filled[i] = 0;
        return 0;
    }
    for (std::size_t j = last + 1; j < n; ++j) {
        x[j] = x[last];
        filled[j] = 1;
    }
    return count + (n - last - 1);
}

TLine FitLine(std::span<const double> x) {
    const std::size_t n = x.size();
    if (n == 0) return {};
    if (n == 1) return {x[0], 0.0};
    // About the middle index, where the intercept and slope are uncorrelated: the sums stay small.
    const double middle = 0.5 * static_cast<double>(n - 1);
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(n);
    double moment = 0.0;
    for (std::size_t i = 0; i < n; ++i) moment += (static_cast<double>(i) - middle) * (x[i] - mean);
    const double nd = static_cast<double>(n);
    const double spread = nd * (nd * nd - 1.0) / 12.0;  // sum (i - middle)²
    const double slope = moment / spread;
    return {mean - slope * middle, slope};
}

void AddLine(std::span<double> x, TLine line, double sign) {
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += sign * (line.Intercept + line.Slope * static_cast<double>(i));
}

std::size_t MarkChanged(std::span<const double> before, std::span<const double> after,
                        std::span<std::uint8_t> changed) {
    if (before.size() != after.size() || changed.size() != after.size())
        throw std::invalid_argument("MarkChanged: the series and the mask differ in length");
    // The outlier step forms every sample it walks in extended precision, so a sample it leaves alone
    // may still move by a rounding: only a change beyond 1e-9 of the series' range counts.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : before)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const double tolerance = hi >= lo && std::isfinite(hi - lo) ? (hi - lo) * 1e-9 : 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const double a = before[i], b = after[i];
        // A sample the run made NaN (the mean of a series with a NaN) was not clipped: clipping only
        // ever writes finite values, an infinite sample brought back among them.
        const bool differs =
            std::isfinite(b) && (std::isfinite(a) ? std::abs(a - b) > tolerance : std::isinf(a));
        changed[i] = differs ? 1 : 0;
        count += differs ? 1 : 0;
    }
    return count;
}

}  // namespace zembrol::spectral
