/*
 * Reduces a series to one span per pixel column in a single pass, holding just the running column
 * and the positions of its extremes. With x0 = 10 and 0.25 pixels per sample, samples 0 to 3 share
 * column 10 and sample 4 opens column 11.
 */
#include "plot/Decimation.hpp"

#include <cmath>

namespace zembrol::plot {

std::vector<ColumnSpan> MinMaxColumns(std::span<const double> values, double x0, double pixelsPerSample) {
    std::vector<ColumnSpan> columns;
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(pixelsPerSample > 0.0)) return columns;
    columns.reserve(static_cast<std::size_t>(static_cast<double>(values.size()) * pixelsPerSample) + 2);
    // One pass: a sample whose column differs from the running one closes it.
    ColumnSpan span;
    bool open = false;  // span holds the running column
    bool any = false;   // ... and a finite sample of it
    std::size_t minAt = 0, maxAt = 0;
    auto close = [&] {
        if (open && any) {
            // Equal positions, as with a single sample or a constant column, count as minimum
            // first.
            span.minFirst = minAt <= maxAt;
            columns.push_back(span);
        }
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto column =
            static_cast<std::int64_t>(std::floor(x0 + static_cast<double>(i) * pixelsPerSample));
        if (!open || column != span.column) {
            close();
            span = ColumnSpan{};
            span.column = column;
            open = true;
            any = false;
        }
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        if (!any) {
            span.first = span.min = span.max = v;
            minAt = maxAt = i;
            any = true;
        } else {
            if (v < span.min) span.min = v, minAt = i;
            if (v > span.max) span.max = v, maxAt = i;
        }
        span.last = v;
    }
    // No later sample closes the last column, so it is closed here.
    close();
    return columns;
}

}  // namespace zembrol::plot
