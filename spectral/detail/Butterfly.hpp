#pragma once
/// One butterfly of a pass, as every path of the transform must give it: sums, differences and
/// products in extended precision, each result rounded to double once it is stored.
#include <cstddef>

#include "../../platform/Extended.hpp"
#include "Twiddles.hpp"

namespace zembrol::spectral::detail {
// Of internal linkage in each file that includes them: the files of the vector forms are built for
// their unit, and a copy of theirs must never stand in for the baseline's (docs/dev/vector-forms.md).
namespace {

// The unrotated butterfly keeps the plain difference: a product with (1, ∓0) could turn a -0
// into +0 or an infinity into NaN.
inline void Plain(double* re, double* im, std::size_t p, std::size_t q) {
    const Extended ar = re[p], br = re[q], ai = im[p], bi = im[q];
    re[p] = static_cast<double>(ar + br);
    re[q] = static_cast<double>(ar - br);
    im[p] = static_cast<double>(ai + bi);
    im[q] = static_cast<double>(ai - bi);
}

template <bool Inverse>
inline void Rotated(double* re, double* im, std::size_t p, std::size_t q, const Twiddle& tw) {
    const Extended c = tw.c;
    // Negated in extended (exact either way): no trip through memory per butterfly.
    const Extended s = Inverse ? static_cast<Extended>(tw.s) : -static_cast<Extended>(tw.s);
    const Extended ar = re[p], br = re[q], ai = im[p], bi = im[q];
    const Extended dr = ar - br, di = ai - bi;
    re[p] = static_cast<double>(ar + br);
    im[p] = static_cast<double>(ai + bi);
    re[q] = static_cast<double>(dr * c - di * s);
    im[q] = static_cast<double>(dr * s + di * c);
}

}  // namespace
}  // namespace zembrol::spectral::detail
