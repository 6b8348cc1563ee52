#pragma once
/// The running sum of a series as the mean of a run forms it: in index order, each step added in
/// extended precision and rounded to double, so that the rounding of every step is part of the
/// result.
#include <cstddef>

namespace zembrol::spectral::detail {

/// sum := start; for each i: sum := double(extended(sum) + x[i]); returns sum. A sum taken in pieces,
/// each started from the last one's result, is the sum of the whole.
double SumInOrder(const double* x, std::size_t n, double start = 0.0);

}  // namespace zembrol::spectral::detail
