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
// bits). Such steps, a few in a thousand when the errors spread evenly, and sums that are not
// comfortably finite and normal, take the extended addition itself. The dependency from step to
// step is one double addition instead of an extended one with a trip through memory.
double SumInOrder(const double* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = sum, b = x[i];
        const double s = a + b;
        const double bb = s - a;
        const double e = (a - (s - bb)) + (b - bb);
        const double magnitude = std::fabs(s);
        bool exact = magnitude < 0x1p1020 && magnitude >= 0x1p-1000;
        if (exact && e != 0) {
            const auto bits = std::bit_cast<std::uint64_t>(s);
            const bool away = (e > 0) == (s > 0);
            const double neighbour = std::bit_cast<double>(away ? bits + 1 : bits - 1);
            const double d = std::fabs(neighbour - s) / 2;
            exact = std::fabs(e) < d - d * 0x1p-10;
        }
        sum = exact ? s : static_cast<double>(static_cast<Extended>(a) + b);
    }
    return sum;
}

}  // namespace zembrol::spectral::detail
