#pragma once
/// The reordering that ends both transforms, with the step that follows it in the same sweep.
#include <cstddef>

#include "Progress.hpp"

namespace zembrol::spectral::detail {

/// Exchanges element k with element k written backwards in `bits` bits, each pair once.
void BitReverse(double* re, double* im, std::size_t n, int bits);
/// BitReverse, then amplitude[k] = sqrt(re[k]² + im[k]²) (extended, rounded to double).
/// From kCheckUnits elements on, `check` is called between pieces (here and below); false when it
/// said stop, the arrays then holding work in progress.
bool BitReverseAmplitudes(double* re, double* im, double* amplitude, std::size_t n, int bits,
                          const CancelCheck& check = {});
/// BitReverse, then re[k] and im[k] divided by n (extended, rounded to double).
bool BitReverseScaled(double* re, double* im, std::size_t n, int bits, const CancelCheck& check = {});

}  // namespace zembrol::spectral::detail
