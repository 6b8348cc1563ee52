#pragma once
/// The radix-2 decimation-in-frequency passes shared by the forward and the inverse transform.
///
/// Pass with span L (L = N, N/2, ..., 2; half span H = L/2): for every group start g and twiddle
/// index j < H, with p = g + j and q = p + H,
///     Re[p], Im[p] := (Re[p] + Re[q]), (Im[p] + Im[q])
///     Re[q], Im[q] := d·(c + i·s) with d = (Re[p] - Re[q]) + i·(Im[p] - Im[q]), c = cos θ, s = ∓sin θ,
/// θ = (j·N/L)·TwoPi/N, j = 0 using the plain difference. Sums, differences and products are formed
/// in extended precision and rounded to double when stored; cos θ and sin θ are rounded to double.
/// Every butterfly of a pass touches its own pair of elements, so the order within a pass, and the
/// order of the groups of the later passes, do not change one bit of the result.
#include <cstddef>

#include "Progress.hpp"
#include "Twiddles.hpp"

namespace zembrol::spectral::detail {

/// The pass runners call `check` between pieces of their work from kCheckUnits elements on, and return
/// false when it said stop, the arrays then holding work in progress.
///
/// Runs the pass of span `span` over the whole array.
bool RunPass(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table, bool inverse,
             const CancelCheck& check = {});
/// Runs the passes of span `span` and span/2 (span at least 4) over the whole array.
bool RunPassPair(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                 bool inverse, const CancelCheck& check = {});
/// Runs every pass from span `span` down to 2, each group of `span` elements on its own.
bool RunPassesByGroup(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                      bool inverse, const CancelCheck& check = {});
/// RunPassesByGroup(re, im, n, n, table, false) for a real series: every im[k] is +0, and so is
/// every re[k] from k = `samples` on (the zero padding). The same bits, with the butterflies that
/// only add zeros or multiply by them left out: from a first pass over padding only its products,
/// and in each later pass the leading group, whose imaginary parts are all still +0, without them.
void RunRealForwardPasses(double* re, double* im, std::size_t n, const TwiddleTable& table,
                          std::size_t samples);
/// The span from which on RunPassesByGroup takes over: groups then fit a core's cache.
inline constexpr std::size_t kGroupSpan = std::size_t{1} << 13;

}  // namespace zembrol::spectral::detail
