#include "spectral/detail/Summation.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/Extended.hpp"

namespace zembrol::spectral::detail {

// Each step is a double addition, whose exact error the two-sum gives. Rounding to extended first
// and to double after yields the same double unless the extended rounding lands exactly on the
// midpoint between the sum and its neighbour in the error's direction, and that only happens when
// the error lies within a 2^-11 part of the half-gap d from that midpoint (extended has 11 more
// bits). Such steps, a few in a thousand when the errors spread evenly (exact ties of the double
// addition aside, below), and sums that are not comfortably finite and normal, take the extended
// addition itself. The dependency from step to step is one double addition instead of an extended
// one with a trip through memory.
namespace {

// Whether the double sum s = a + b is also what the extended addition rounded to double gives.
// An error of exactly the half-gap is a tie of the double addition: the exact sum then has 54
// bits, which extended holds exactly, so rounding it to double breaks the same tie the same way;
// sums of values of one scale make such ties often (one in twenty-five steps of a noisy series).
// Without a branch of its own: whether the error is zero is no pattern a predictor could learn,
// and a zero error passes the test of the half-gap anyway.
inline bool DoubleStepIsExact(double a, double b, double s) {
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    const double magnitude = std::fabs(s);
    const bool comfortable = (magnitude < 0x1p1020) & (magnitude >= 0x1p-1000);
    const auto bits = std::bit_cast<std::uint64_t>(s);
    const bool away = (e > 0) == (s > 0);
    const double neighbour = std::bit_cast<double>(away ? bits + 1 : bits - 1);
    const double d = std::fabs(neighbour - s) / 2;
    return comfortable & ((std::fabs(e) < d - d * 0x1p-10) | (std::fabs(e) == d));
}

}  // namespace

double SumInOrder(const double* x, std::size_t n, double start) {
    double sum = start;
    std::size_t i = 0;
    while (i < n) {
        // The rare extended step is taken outside this loop: inside, the running sum stays in a
        // register, and the test of each step is off the chain of additions.
        for (; i < n; ++i) {
            const double s = sum + x[i];
            if (!DoubleStepIsExact(sum, x[i], s)) break;
            sum = s;
        }
        if (i == n) break;
        sum = static_cast<double>(static_cast<Extended>(sum) + x[i]);
        ++i;
    }
    return sum;
}

}  // namespace zembrol::spectral::detail
