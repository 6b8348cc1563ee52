#pragma once
/// The reordering that ends both transforms, with the step that follows it in the same sweep.
#include <cstddef>

namespace zembrol::spectral::detail {

/// Exchanges element k with element k written backwards in `bits` bits, each pair once.
void BitReverse(double* re, double* im, std::size_t n, int bits);
/// BitReverse, then amplitude[k] = sqrt(re[k]² + im[k]²) (extended, rounded to double).
void BitReverseAmplitudes(double* re, double* im, double* amplitude, std::size_t n, int bits);
/// BitReverse, then re[k] and im[k] divided by n (extended, rounded to double).
void BitReverseScaled(double* re, double* im, std::size_t n, int bits);

}  // namespace zembrol::spectral::detail
