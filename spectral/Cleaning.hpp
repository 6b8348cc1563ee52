#pragma once
/// Preparing a real series for TLowPassFilter and reading the run back: missing values (NaN) filled
/// across their gaps, a straight-line trend taken out before the run and put back after it, and the
/// samples that the outlier clipping changed. The command line and the Python module share these.
///
///     std::vector<std::uint8_t> filled(x.size());
///     FillGaps(x, filled);                      // NaN -> the line between the finite neighbours
///     const TLine line = FitLine(x);
///     AddLine(x, line, -1.0);                   // the run sees the series without its trend
///     ... run the filter on x, copy InputData and OutputData out ...
///     AddLine(input, line, 1.0); AddLine(output, line, 1.0);
///
/// Masks are bytes, 1 where a sample is marked and 0 elsewhere (a numpy bool array's layout).
#include <cstddef>
#include <cstdint>
#include <span>

namespace zembrol::spectral {

/// The missing samples (NaN) of a series: how many, and the index of the first (0 when none).
struct TMissing {
    std::size_t Count = 0;
    std::size_t First = 0;
};
TMissing FindMissing(std::span<const double> x);

/// Fills every run of NaN linearly between the finite samples on either side of it; a run at the
/// start or the end takes the value of the nearest finite sample. `filled` (x.size() bytes) marks the
/// samples written. A series without a finite sample is left as it is, nothing marked. Only NaN is
/// missing: an infinite sample is data (the outlier clipping may bring it back). Returns the count filled.
std::size_t FillGaps(std::span<double> x, std::span<std::uint8_t> filled);

/// The least-squares line through the samples x[i] at i = 0 .. n - 1: x[i] ≈ Intercept + Slope·i.
/// (0, 0) for an empty series, (x[0], 0) for one sample.
struct TLine {
    double Intercept = 0.0;
    double Slope = 0.0;
};
TLine FitLine(std::span<const double> x);

/// x[i] += sign·(Intercept + Slope·i): sign -1 takes the line out, +1 puts it back. The same value
/// is added and subtracted, so the round trip moves a sample by at most its rounding.
void AddLine(std::span<double> x, TLine line, double sign);

/// Marks the samples that the outlier clipping of a run changed (`before` and `after` of one length;
/// the mask too): a finite sample moved by more than 1e-9 of the finite range of `before` (the step
/// may move a sample it leaves alone by a rounding), or an infinite one made finite. A sample the run
/// left NaN, or made NaN as the mean of a series with a NaN does, is not marked. Returns the count.
std::size_t MarkChanged(std::span<const double> before, std::span<const double> after,
                        std::span<std::uint8_t> changed);

}  // namespace zembrol::spectral
