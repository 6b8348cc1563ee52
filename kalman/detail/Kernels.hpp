#pragma once
/// The per-sample arithmetic of the filter, one table of kernels per number of states S = n + 1
/// (Kernels.cpp, where each is specialised for its S so that the loops unroll and the state stays in
/// registers). Each kernel forms exactly the products and running sums that the whole-matrix products
/// would form, in the same order, so the results agree to the bit: a term that is zero by structure
/// (below the diagonal of the transition) is still formed as +0·x, because it turns -0 into +0 and an
/// infinite or NaN x into NaN.
#include <array>
#include <cstddef>

#include "../../platform/Extended.hpp"

namespace zembrol::kalman::detail {

/// 1/d!, the elements of the one-step Taylor shift d places above the diagonal. Folded at compile time
/// with the same correctly rounded division the run-time builder performs.
inline constexpr std::array<Extended, 11> kInverseFactorial = {
    Extended(1.0) / 1,     Extended(1.0) / 1,      Extended(1.0) / 2,      Extended(1.0) / 6,
    Extended(1.0) / 24,    Extended(1.0) / 120,    Extended(1.0) / 720,    Extended(1.0) / 5040,
    Extended(1.0) / 40320, Extended(1.0) / 362880, Extended(1.0) / 3628800};

/// One table entry per state count, 1..11.
struct TKernels {
    void (*predict)(const Extended*, Extended*);
    void (*correct)(double, const Extended*, const Extended*, Extended*);
    void (*correctAndPredict)(double, const Extended*, Extended*, Extended*);
    void (*fitWindow)(const Extended*, const double*, std::size_t, std::size_t, Extended*);
    void (*runFrozenGain)(const double*, std::size_t, const Extended*, Extended*, Extended*);
    void (*runFrozenUnitGain)(const double*, std::size_t, const Extended*, Extended*, Extended*);
    // The same runs, writing each sample's estimates (posteriori rows, then priori rows).
    void (*runFrozenGainRows)(const double*, std::size_t, const Extended*, Extended*, Extended*, double*,
                              double*);
    void (*runFrozenUnitGainRows)(const double*, std::size_t, const Extended*, Extended*, Extended*, double*,
                                  double*);
    void (*fitWindows)(const Extended*, const double*, std::size_t, std::size_t, double*, double*);
};

/// The kernels for 1 .. 11 states: entry S - 1 for S states.
extern const std::array<TKernels, 11> kKernels;

}  // namespace zembrol::kalman::detail
