#pragma once
/// The twiddles without the x87's long-double cosine: the extended angle m·TwoPi/N formed exactly as
/// the transforms form it (in the emulation), its cosine and sine evaluated in quadruple precision,
/// rounded first to 64 bits and then to double, as the x87 build rounds the C library's values.
///
/// Why this is today's table: a quadruple value is within a few units of 2^-113 of the true one, and
/// no entry of any table up to 2^24 points lies within 2^21 such units of a 64-bit rounding midpoint,
/// so the 64-bit rounding is the correct one at every entry. The C library's extended cosine and sine
/// are not correctly rounded everywhere: at the 181 angles of TwiddleExceptions() (all of them on the
/// grid of 2^24 points, where every smaller table's angles lie too) they round the other way, and the
/// table takes today's values from that list. Above 2^24 points no list is kept: there the portable
/// table may differ from the x87's at about one entry in 10^5.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "../../platform/SoftExtended.hpp"
#include "Twiddles.hpp"
#include "TwoPi.hpp"

namespace zembrol::spectral::detail {

/// Today's values at the angles where the library's extended cosine or sine is not correctly
/// rounded: m on the grid of 2^24 points, sorted by m.
struct TwiddleException {
    std::uint32_t m;
    double c, s;
};
std::span<const TwiddleException> TwiddleExceptions();
inline constexpr int kExceptionGridBits = 24;

/// The angle m·TwoPi/n in extended precision: m exact, one rounded product, one rounded quotient.
inline SoftExtended TwiddleAngle(std::size_t m, std::size_t n) {
    return SoftExtended::FromInt(static_cast<std::int64_t>(m)) * SoftExtended(TwoPi) /
           SoftExtended::FromInt(static_cast<std::int64_t>(n));
}

/// A quadruple-precision value rounded to 64 bits, to nearest with ties to even. Quad is a binary
/// floating type with a 113-bit significand; ldexp and frexp are found for it by the caller's Ops.
template <typename Quad, typename Ops>
SoftExtended RoundToExtended(Quad v) {
    if (v == 0) return SoftExtended(std::signbit(static_cast<double>(v)) ? -0.0 : 0.0);
    const bool negative = v < 0;
    int e = 0;
    const Quad fraction = Ops::Frexp(negative ? -v : v, &e);  // [1/2, 1)
    const Quad whole = Ops::Ldexp(fraction, 113);             // an integer below 2^113
    const Quad high = Ops::Floor(Ops::Ldexp(whole, -64));     // its top 49 bits
    const auto low = static_cast<std::uint64_t>(whole - Ops::Ldexp(high, 64));
    const auto top = static_cast<std::uint64_t>(high);
    // The 113 bits are top:low; keep 64, round the 49 below.
    std::uint64_t kept = (top << 15) | (low >> 49);
    const std::uint64_t rest = low & ((std::uint64_t{1} << 49) - 1), half = std::uint64_t{1} << 48;
    int exponent = e - 1 + 16383;
    if (rest > half || (rest == half && (kept & 1))) {
        if (++kept == 0) {
            kept = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return SoftExtended::FromBits(negative, static_cast<std::uint16_t>(exponent), kept);
}

template <typename Quad, typename Ops>
Quad ToQuad(SoftExtended x) {
    if (x.IsZero()) return Quad(x.Negative() ? -0.0 : 0.0);
    const std::uint64_t s = x.Significand();
    const Quad magnitude =
        Ops::Ldexp(Quad(static_cast<double>(s >> 32)), 32) + Quad(static_cast<double>(s & 0xFFFFFFFFu));
    const Quad v = Ops::Ldexp(magnitude, static_cast<int>(x.Exponent()) - 16383 - 63);
    return x.Negative() ? -v : v;
}

/// TwiddleOf(m, n) of the x87 build, bit for bit for every power of two n up to 2^24.
template <typename Quad, typename Ops>
Twiddle PortableTwiddleOf(std::size_t m, std::size_t n) {
    if (n <= (std::size_t{1} << kExceptionGridBits) && (n & (n - 1)) == 0 && n != 0) {
        const std::size_t onGrid = m * ((std::size_t{1} << kExceptionGridBits) / n);
        const auto list = TwiddleExceptions();
        std::size_t lo = 0, hi = list.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (list[mid].m < onGrid)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < list.size() && list[lo].m == onGrid) return {list[lo].c, list[lo].s};
    }
    const Quad angle = ToQuad<Quad, Ops>(TwiddleAngle(m, n));
    return {static_cast<double>(RoundToExtended<Quad, Ops>(Ops::Cos(angle))),
            static_cast<double>(RoundToExtended<Quad, Ops>(Ops::Sin(angle)))};
}

}  // namespace zembrol::spectral::detail
