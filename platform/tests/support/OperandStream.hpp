#pragma once
// Operands that reach the corners of the extended format: zeros, infinities, quiet and signalling
// NaNs, denormals, the ends of the exponent range, values converted from doubles (what the filters
// feed in), and significands of few bits whose sums and products fall on ties and carries.
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/SoftExtended.hpp"

namespace zembrol::testing {

class OperandStream {
public:
    explicit OperandStream(std::uint64_t seed) : FRandom(seed) {}

    SoftExtended Next() {
        const bool negative = (FRandom() & 1) != 0;
        const std::uint64_t bits = FRandom();
        constexpr std::uint64_t top = 1ull << 63;
        switch (FRandom() % 16) {
            case 0:
                return SoftExtended::FromBits(negative, 0, 0);
            case 1:
                return SoftExtended::FromBits(negative, 0x7FFF, top);
            case 2:
                return SoftExtended::FromBits(negative, 0x7FFF, top | (bits >> 2) | 1);  // NaN
            case 3:
                return SoftExtended::FromBits(negative, 0, bits >> (FRandom() % 64));  // denormal
            case 4:
                return SoftExtended::FromBits(negative, 1 + FRandom() % 64, top | bits);
            case 5:
                return SoftExtended::FromBits(negative, 0x7FFE - FRandom() % 64, top | bits);
            case 6:
            case 7: {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return SoftExtended(d);
            }
            case 8:
            case 9: {
                std::uint64_t m = top;
                for (int k = static_cast<int>(FRandom() % 4); k > 0; --k) m |= 1ull << (FRandom() % 64);
                return SoftExtended::FromBits(negative, 16383 + FRandom() % 140 - 70, m);
            }
            default:
                return SoftExtended::FromBits(negative, 16383 + FRandom() % 200 - 100, top | bits);
        }
    }

private:
    std::mt19937_64 FRandom;
};

}  // namespace zembrol::testing
