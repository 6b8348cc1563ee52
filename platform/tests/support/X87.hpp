#pragma once
// The x87's own results beside the emulation: conversions of the 80-bit layout and the operations
// themselves, each through volatile so that the compiler neither folds nor reorders them.
#if defined(__x86_64__) || defined(__i386__)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/SoftExtended.hpp"

namespace zembrol::testing {

inline SoftExtended FromX87(long double v) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &v, 10);
    std::uint64_t significand;
    std::uint16_t signExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signExponent, bytes + 8, 2);
    return SoftExtended::FromBits((signExponent >> 15) != 0, signExponent & 0x7FFF, significand);
}

inline long double ToX87(SoftExtended x) {
    unsigned char bytes[sizeof(long double)] = {};
    const std::uint64_t significand = x.Significand();
    const auto signExponent = static_cast<std::uint16_t>((x.Negative() ? 0x8000 : 0) | x.Exponent());
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &signExponent, 2);
    long double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

inline std::string Hex(SoftExtended x) {
    char text[48];
    std::snprintf(text, sizeof text, "%c%04x:%016llx", x.Negative() ? '-' : '+', x.Exponent(),
                  static_cast<unsigned long long>(x.Significand()));
    return text;
}

inline bool SameBits(SoftExtended a, SoftExtended b) {
    return a.Negative() == b.Negative() && a.Exponent() == b.Exponent() && a.Significand() == b.Significand();
}

inline std::uint64_t DoubleBits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

struct Ops {
    static long double Add(long double a, long double b) {
        volatile long double x = a, y = b;
        return x + y;
    }
    static long double Sub(long double a, long double b) {
        volatile long double x = a, y = b;
        return x - y;
    }
    static long double Mul(long double a, long double b) {
        volatile long double x = a, y = b;
        return x * y;
    }
    static long double Div(long double a, long double b) {
        volatile long double x = a, y = b;
        return x / y;
    }
    static long double Root(long double a) {
        volatile long double x = a;
        return sqrtl(x);
    }
};

}  // namespace zembrol::testing
#endif
