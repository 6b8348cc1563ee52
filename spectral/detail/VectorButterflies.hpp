#pragma once
/// Rotated butterflies on the vector unit, bit for bit those of the x87: each lane forms its four
/// results in double precision with error-free sums and products, with a bound on how far the x87's
/// chain of roundings to 64 bits can lie from them; where every value within that bound rounds to the
/// same double, that double is the x87's result. Lanes that cannot be proven so (about one butterfly
/// in seventy on random data, and every lane with a zero, an infinity, a NaN or a value outside
/// 2^-900..2^1000) are done by the exact scalar butterfly instead.
///
/// The bounds. A sum a + b of doubles: the x87 rounds it to 64 bits, then to 53; the exact sum is
/// s + e (s = fl(a + b)); it fits 64 bits when e is a multiple of 2^-63·2^exp(s), and then only the
/// rounding that s has is left; otherwise the x87's value is within 2^-64·|s|·(1 + 2^-52) of s + e.
/// A rotated result d·c − d'·s' with d = a − b, d' = a' − b' (each rounded to 64 bits first): five
/// roundings to 64 bits, each of relative error 2^-64, on terms no larger than |d·c| + |d'·s'|, keep
/// the x87's value within 2^-61.9·(|d·c| + |d'·s'|) of the exact value; the bound used is 2^-61 of
/// the products' magnitudes, and the double-precision value is within 2^-100 of them of the exact one.
#include <cstddef>

#include "Twiddles.hpp"

namespace zembrol::spectral::detail {

/// Butterflies k = 0 .. count-1 of one group: p = p0 + k, q = p + h (h at least the width), twiddle
/// tw[k·stride], as Rotated<Inverse> does them one by one, on each instruction set where it runs.
template <bool Inverse>
void RotatedRunAvx512(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                      const Twiddle* tw, std::size_t stride);
template <bool Inverse>
void RotatedRunAvx2(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                    const Twiddle* tw, std::size_t stride);
template <bool Inverse>
void RotatedRunNeon(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                    const Twiddle* tw, std::size_t stride);

}  // namespace zembrol::spectral::detail
