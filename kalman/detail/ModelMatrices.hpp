#pragma once
/// The polynomial model's matrices. The state e holds the value and the derivatives per sample step at
/// a reference sample; the Taylor row h(τ) = [τ⁰/0!, τ¹/1!, ..., τⁿ/n!] gives the model's value τ
/// samples from it as h(τ)·e. Every element τ^j / j! is the extended power divided by j! accumulated
/// as an integer, so all builders produce the same bits for the same τ and j.
#include <cstddef>
#include <cstdint>

#include "../../platform/Extended.hpp"
#include "MatrixRoutines.hpp"

namespace zembrol::kalman::detail {

inline constexpr int kMaxOrder = 10;

inline int ClampOrder(int n) {
    return n < 0 ? 0 : (n > kMaxOrder ? kMaxOrder : n);
}

/// base^exponent by repeated multiplication, left to right: exact whenever the result fits the 64-bit
/// significand (every partial product is then smaller in magnitude and fits as well).
inline Extended IntPower(Extended base, int exponent) {
    Extended result = 1.0L;
    for (int i = 0; i < exponent; ++i) result = result * base;
    return result;
}

/// out[j] = IntPower(τ, j) / j! for j = 0..n, τ = -back. Each power is the one before times τ, the
/// same products in the same order as IntPower forms it from 1.
inline void TaylorRowValues(Extended* out, int n, std::int64_t back) {
    const Extended tau = static_cast<Extended>(-back);
    std::int32_t factorial = 1;
    Extended power = 1.0L;
    out[0] = 1.0L;
    for (int j = 1; j <= n; ++j) {
        factorial *= j;
        power = power * tau;
        out[j] = power / static_cast<Extended>(factorial);
    }
}

/// M[i][j] = step^(j-i) / (j-i)! on and above the diagonal: M·e is the state `step` samples later.
template <typename M>
int FormTransformMatrix(M& R, int n, int step) {
    MakeEmpty(R);
    const auto size = static_cast<std::size_t>(n) + 1;
    Reshape(R, size, size);
    for (int i = 0; i <= n; ++i) {
        std::int32_t factorial = 1;
        R[i][i] = 1.0L;
        for (int j = i + 1; j <= n; ++j) {
            const int d = j - i;
            factorial *= d;
            R[i][j] = IntPower(static_cast<Extended>(step), d) / static_cast<Extended>(factorial);
        }
    }
    return 0;
}

/// Row i is h(i - n): the design rows of n + 1 consecutive samples, the newest (h(0)) last.
template <typename M>
int FormWorkHMatrix(M& H, int n) {
    MakeEmpty(H);
    const auto size = static_cast<std::size_t>(n) + 1;
    Reshape(H, size, size);
    for (int i = 0; i <= n; ++i) TaylorRowValues(&H[i][0], n, n - i);
    return 0;
}

/// The 1 × (n + 1) row h(-back).
template <typename M>
int FormTaylorRow(M& N, int n, std::int64_t back) {
    MakeEmpty(N);
    Reshape(N, 1, static_cast<std::size_t>(n) + 1);
    TaylorRowValues(&N[0][0], n, back);
    return 0;
}

/// h(0) = [1, 0, ..., 0]: picks the value out of a state.
template <typename M>
int FormHnullMatrix(M& R, int n) {
    MakeEmpty(R);
    Reshape(R, 1, static_cast<std::size_t>(n) + 1);
    R[0][0] = 1.0L;
    return 0;
}

}  // namespace zembrol::kalman::detail
