#pragma once
/// Extended precision of the filters: the 80-bit x87 format with a 64-bit significand, rounded to
/// nearest with ties to even after every operation. Every intermediate that must keep more than a
/// double's 53 bits is held in this one alias. On x86-64 it is the x87's own long double; elsewhere
/// (or built with ZEMBROL_SOFT_EXTENDED, to test that form on x86-64) it is SoftExtended, which
/// gives the x87's bits in integer code.
///
/// The functions below are the one spelling of what the filters take from the math library, for
/// both forms; they accept Extended alone, so that no double slips in unnoticed.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "SoftExtended.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(ZEMBROL_SOFT_EXTENDED)
#define ZEMBROL_EXTENDED_IS_X87 1
#else
#define ZEMBROL_EXTENDED_IS_X87 0
#endif

namespace zembrol {

#if ZEMBROL_EXTENDED_IS_X87
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "long double must be the x87's 80-bit format here");

template <std::same_as<Extended> T>
T Abs(T x) {
    return std::fabs(x);
}
template <std::same_as<Extended> T>
T Sqrt(T x) {
    return std::sqrt(x);
}
template <std::same_as<Extended> T>
T Nearbyint(T x) {  // ties to even in the default rounding
    return std::nearbyint(x);
}
template <std::same_as<Extended> T>
T Log2(T x) {
    return std::log2(x);
}
template <std::same_as<Extended> T>
T Log10(T x) {
    return std::log10(x);
}
template <std::same_as<Extended> T>
T Trunc(T x) {
    return std::trunc(x);
}
template <std::same_as<Extended> T>
T Ldexp(T x, int exponent) {
    return std::ldexp(x, exponent);
}
template <std::same_as<Extended> T>
T Cos(T x) {
    return std::cos(x);
}
template <std::same_as<Extended> T>
T Sin(T x) {
    return std::sin(x);
}
template <std::same_as<Extended> T>
bool IsNaN(T x) {
    return std::isnan(x);
}
template <std::same_as<Extended> T>
bool IsFinite(T x) {
    return std::isfinite(x);
}
template <std::same_as<Extended> T>
bool SignBit(T x) {
    return std::signbit(x);
}
#else
using Extended = SoftExtended;

// Abs, Sqrt and Nearbyint are SoftExtended's own, exact. The logarithms come from the machine's
// long double: the x87's own bits on x86-64; elsewhere a wider evaluation rounded once to 64 bits,
// the x87 build's value wherever its library's logarithm is correctly rounded. (The filters round
// these logarithms to whole numbers, which a last-bit difference changes only within 2^-60 of a
// half.)
template <std::same_as<Extended> T>
T Log2(T x) {
    return T(std::log2(static_cast<long double>(x)));
}
template <std::same_as<Extended> T>
T Log10(T x) {
    return T(std::log10(static_cast<long double>(x)));
}
// The same for the cosine and sine, which the twiddles do not take from here (see PortableTwiddle.hpp).
template <std::same_as<Extended> T>
T Cos(T x) {
    return T(std::cos(static_cast<long double>(x)));
}
template <std::same_as<Extended> T>
T Sin(T x) {
    return T(std::sin(static_cast<long double>(x)));
}
#endif

/// The 80-bit format's ten bytes (the significand, then sign and exponent, each little-endian), the
/// same on every machine and in both forms: stored states move between them.
inline void StoreX87Bytes(Extended x, unsigned char* out) {
    const SoftExtended v(x);
    const std::uint64_t significand = v.Significand();
    const unsigned signExponent = (v.Negative() ? 0x8000u : 0u) | v.Exponent();
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(significand >> (8 * i));
    out[8] = static_cast<unsigned char>(signExponent);
    out[9] = static_cast<unsigned char>(signExponent >> 8);
}
inline Extended LoadX87Bytes(const unsigned char* in) {
    std::uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    const unsigned signExponent = in[8] | (static_cast<unsigned>(in[9]) << 8);
    const SoftExtended v = SoftExtended::FromBits(
        (signExponent & 0x8000u) != 0, static_cast<std::uint16_t>(signExponent & 0x7FFFu), significand);
    return static_cast<Extended>(v);
}

}  // namespace zembrol
