#pragma once
/// Min/max decimation: a long series drawn as one vertical stroke per pixel column, from the
/// smallest to the largest sample that falls in it, joined to its neighbours through the column's
/// first and last sample. Every spike stays visible and the cost of drawing follows the width of the
/// picture, not the length of the series.
#include <cstdint>
#include <span>
#include <vector>

namespace zembrol::plot {

/// What the samples of one pixel column hold: their first, smallest, largest and last finite value,
/// and whether the smallest came before the largest (the order in which the stroke visits them).
struct ColumnSpan {
    std::int64_t column = 0;
    double first = 0.0, min = 0.0, max = 0.0, last = 0.0;
    bool minFirst = true;
};

/// Sample i of `values` lies at pixel x = x0 + i * pixelsPerSample and belongs to column floor(x).
/// Returns the columns that hold at least one finite sample, left to right; non-finite samples
/// (NaN, infinities) are left out. pixelsPerSample must be positive.
std::vector<ColumnSpan> MinMaxColumns(std::span<const double> values, double x0, double pixelsPerSample);

}  // namespace zembrol::plot
