#pragma once
/// The amplitude histogram of the noise subtraction: `bins` bins of equal width from the smallest
/// amplitude up. An amplitude a falls in bin trunc((a - minimum) / width), formed in extended
/// precision, with the edges defined for every value: the lower edge itself is bin 0 (which takes
/// the whole series when all amplitudes are equal and the width is 0); the maximum and anything at
/// or beyond the top, infinities and NaN included, is the last bin. So the counts always add up to
/// the number of amplitudes.
#include <cstddef>
#include <cstdint>

namespace zembrol::spectral::detail {

/// histogram[0 .. bins-1] := the counts of amplitudes[0 .. n-1]; bins at least 1. The counting is
/// spread over the pool for long series; the counts do not depend on how.
void FillHistogram(const double* amplitudes, std::size_t n, double minimum, double width,
                   std::int32_t* histogram, int bins);

/// FillHistogram for amplitudes without NaN whose ordering (`order`, largest first) is at hand: the
/// same counts, since the bin never falls as the amplitude rises, from the ends of the bins' runs
/// along the order alone, each found in a few steps. A spectrum's amplitudes crowd into its lowest
/// bins, so there are few runs, and most are short.
void FillHistogramInOrder(const double* amplitudes, const std::int32_t* order, std::size_t n, double minimum,
                          double width, std::int32_t* histogram, int bins);

}  // namespace zembrol::spectral::detail
