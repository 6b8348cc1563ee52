#pragma once
/// The x87's 80-bit extended arithmetic in integer code, for machines without an x87 (arm64) and as
/// the exact fall-back of faster forms. Every operation gives the bits the x87 gives with precision
/// control at 64 bits and rounding to nearest, ties to even: sign, a 15-bit exponent biased by
/// 16383 and a 64-bit significand whose top bit is explicit (0 only for zeros and denormals).
///
///     SoftExtended a = 1.0, b = 3.0;
///     double third = static_cast<double>(a / b);   // rounded once to 64 bits, then to 53
///
/// NaN results follow the x87: an invalid operation (∞ − ∞, 0 · ∞, 0 / 0, ∞ / ∞, √ of a negative
/// number) gives the "real indefinite" (sign set, significand 0xC000…); a NaN operand is passed on
/// quieted; of two, a quiet one before a signalling one, then the larger significand, then the
/// positive one. Unnormals (exponent set, top bit clear) are not produced and not supported.
#include <bit>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace zembrol {

class SoftExtended {
public:
    //==== construction ==========================================================
    constexpr SoftExtended() = default;                                  // +0
    constexpr SoftExtended(double value) { *this = FromDouble(value); }  // exact, as an fld of a double
    static constexpr SoftExtended FromBits(bool negative, std::uint16_t exponent, std::uint64_t significand) {
        SoftExtended x;
        x.FSignExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent & 0x7FFF));
        x.FSignificand = significand;
        return x;
    }
    static constexpr SoftExtended FromInt(std::int64_t value);  // exact: 64 bits fit the significand
    static constexpr SoftExtended FromUnsigned(std::uint64_t value);
    /// Integers convert exactly, as the x87's fild does.
    template <std::integral I>
    constexpr SoftExtended(I value) {
        if constexpr (std::is_signed_v<I>)
            *this = FromInt(static_cast<std::int64_t>(value));
        else
            *this = FromUnsigned(static_cast<std::uint64_t>(value));
    }
    /// The machine's long double: the same bits where it is the x87's format; rounded to 64 bits,
    /// to nearest with ties to even, where it is wider (arm64's quadruple precision).
    SoftExtended(long double value);

    //==== the parts ============================================================
    constexpr bool Negative() const { return (FSignExponent & 0x8000) != 0; }
    constexpr std::uint16_t Exponent() const { return FSignExponent & 0x7FFF; }  // biased
    constexpr std::uint64_t Significand() const { return FSignificand; }
    constexpr bool IsNaN() const { return Exponent() == 0x7FFF && (FSignificand << 1) != 0; }
    constexpr bool IsInf() const { return Exponent() == 0x7FFF && (FSignificand << 1) == 0; }
    constexpr bool IsZero() const { return FSignificand == 0 && Exponent() == 0; }

    //==== conversions ==========================================================
    constexpr explicit operator double() const;  // to nearest, ties to even, double's denormals
    constexpr std::int64_t Trunc() const;        // toward zero; out of range or NaN: INT64_MIN
    template <std::integral I>
    constexpr explicit operator I() const {  // toward zero, as a static_cast of the x87's value
        return static_cast<I>(Trunc());
    }
    explicit operator long double() const;  // exact on both kinds of long double

    //==== arithmetic ===========================================================
    friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, false); }
    friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, true); }
    friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b);
    constexpr SoftExtended operator-() const {
        SoftExtended x = *this;
        x.FSignExponent ^= 0x8000;
        return x;
    }
    constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
    constexpr SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
    constexpr SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
    constexpr SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }
    friend constexpr SoftExtended Sqrt(SoftExtended a);
    friend constexpr SoftExtended Ldexp(SoftExtended a, int exponent);
    friend constexpr bool IsNaN(SoftExtended a) { return a.IsNaN(); }
    friend constexpr bool IsFinite(SoftExtended a) { return a.Exponent() != 0x7FFF; }
    friend constexpr bool SignBit(SoftExtended a) { return a.Negative(); }
    friend std::ostream& operator<<(std::ostream& out, SoftExtended a) {
        return out << static_cast<long double>(a);
    }
    friend constexpr SoftExtended Abs(SoftExtended a) {
        a.FSignExponent &= 0x7FFF;
        return a;
    }

    //==== comparisons (NaN compares unordered: every one false but !=) ==========
    friend constexpr bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
    friend constexpr bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) == -1; }
    friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) == 1; }
    friend constexpr bool operator<=(SoftExtended a, SoftExtended b) {
        const int c = Compare(a, b);
        return c == -1 || c == 0;
    }
    friend constexpr bool operator>=(SoftExtended a, SoftExtended b) {
        const int c = Compare(a, b);
        return c == 1 || c == 0;
    }

private:
    using U128 = unsigned __int128;
    static constexpr int kBias = 16383;
    static constexpr std::uint64_t kQuiet = 0x4000000000000000ull;
    static constexpr std::uint64_t kTop = 0x8000000000000000ull;

    std::uint64_t FSignificand = 0;
    std::uint16_t FSignExponent = 0;

    // A finite non-zero operand as significand · 2^(exponent − 63), the significand normalised.
    struct Unpacked {
        bool negative;
        int exponent;  // unbiased, of the significand's top bit
        std::uint64_t significand;
    };
    static constexpr Unpacked Unpack(SoftExtended x) {
        int e = x.Exponent();
        std::uint64_t s = x.FSignificand;
        // Denormals (and the x87's pseudo-denormals) carry the smallest normal exponent.
        if (e == 0) e = 1;
        const int shift = std::countl_zero(s);
        return {x.Negative(), e - kBias - shift, s << shift};
    }
    static constexpr SoftExtended Indefinite() { return FromBits(true, 0x7FFF, kTop | kQuiet); }
    static constexpr SoftExtended Infinity(bool negative) { return FromBits(negative, 0x7FFF, kTop); }
    static constexpr SoftExtended Zero(bool negative) { return FromBits(negative, 0, 0); }
    static constexpr SoftExtended Quieted(SoftExtended x) {
        x.FSignificand |= kTop | kQuiet;
        return x;
    }
    static constexpr SoftExtended PickNaN(SoftExtended a, SoftExtended b) {
        if (!a.IsNaN()) return Quieted(b);
        if (!b.IsNaN()) return Quieted(a);
        // A quiet NaN wins over a signalling one, then the larger significand, then the positive sign.
        const bool qa = (a.FSignificand & kQuiet) != 0, qb = (b.FSignificand & kQuiet) != 0;
        if (qa != qb) return Quieted(qa ? a : b);
        if (a.FSignificand != b.FSignificand) return Quieted(a.FSignificand > b.FSignificand ? a : b);
        return Quieted(a.Negative() ? b : a);
    }

    // value = bits · 2^(exponent − 127), bits' top bit at 127; sticky says bits below were lost.
    static constexpr SoftExtended RoundPack(bool negative, int exponent, U128 bits, bool sticky) {
        int biased = exponent + kBias;
        if (biased <= 0) {
            // Denormal: the significand moves right to the smallest exponent before the rounding.
            const int shift = 1 - biased;
            if (shift >= 128) {
                sticky = sticky || bits != 0;
                bits = 0;
            } else {
                sticky = sticky || (bits & ((U128(1) << shift) - 1)) != 0;
                bits >>= shift;
            }
            biased = 0;
        }
        std::uint64_t high = static_cast<std::uint64_t>(bits >> 64);
        const std::uint64_t low = static_cast<std::uint64_t>(bits);
        const bool up = low > kTop || (low == kTop && (sticky || (high & 1)));
        if (up) {
            ++high;
            if (high == 0) {  // carried out of the significand: 1.000… one exponent up
                high = kTop;
                ++biased;
            } else if (biased == 0 && high == kTop) {
                biased = 1;  // a denormal rounded up to the smallest normal
            }
        }
        if (biased >= 0x7FFF) return Infinity(negative);
        return FromBits(negative, static_cast<std::uint16_t>(biased), high);
    }

    static constexpr SoftExtended FromDouble(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const bool negative = (bits >> 63) != 0;
        const int e = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((1ull << 52) - 1);
        if (e == 0x7FF) return FromBits(negative, 0x7FFF, kTop | (fraction << 11));
        if (e == 0) {
            if (fraction == 0) return Zero(negative);
            const int shift = std::countl_zero(fraction);
            return FromBits(negative, static_cast<std::uint16_t>(kBias - 1022 - (shift - 11)),
                            fraction << shift);
        }
        return FromBits(negative, static_cast<std::uint16_t>(e - 1023 + kBias), kTop | (fraction << 11));
    }

    static constexpr SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract) {
        if (a.IsNaN() || b.IsNaN()) return PickNaN(a, b);  // before the sign change: a NaN keeps its sign
        if (subtract) b = -b;
        if (a.IsInf() || b.IsInf()) {
            if (a.IsInf() && b.IsInf() && a.Negative() != b.Negative()) return Indefinite();
            return a.IsInf() ? a : b;
        }
        const bool aZero = a.FSignificand == 0, bZero = b.FSignificand == 0;
        if (aZero && bZero) return Zero(a.Negative() && b.Negative());
        // Packed again: a denormal operand comes back in the x87's canonical form.
        if (aZero || bZero) {
            const Unpacked x = Unpack(aZero ? b : a);
            return RoundPack(x.negative, x.exponent, U128(x.significand) << 64, false);
        }
        Unpacked x = Unpack(a), y = Unpack(b);
        if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
            const Unpacked t = x;
            x = y;
            y = t;
        }
        // Two bits of headroom above the significand for the carry; 62 guard bits below.
        const U128 big = U128(x.significand) << 62;
        U128 small = U128(y.significand) << 62;
        const int distance = x.exponent - y.exponent;
        bool sticky = false;
        if (distance >= 126) {
            sticky = small != 0;
            small = 0;
        } else if (distance > 0) {
            sticky = (small & ((U128(1) << distance) - 1)) != 0;
            small >>= distance;
        }
        U128 sum;
        if (x.negative == y.negative) {
            sum = big + small;
        } else {
            // The lost bits are below the 62 guard bits: borrowing one from the kept part is enough.
            sum = big - small - (sticky ? 1 : 0);
            if (sum == 0 && !sticky) return Zero(false);
        }
        const auto high = static_cast<std::uint64_t>(sum >> 64);
        const int shift =
            high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(sum));
        // The value is sum · 2^(x.exponent − 125); moved up so that its top bit is bit 127.
        return RoundPack(x.negative, x.exponent + 2 - shift, sum << shift, sticky);
    }

    static constexpr int Compare(SoftExtended a, SoftExtended b) {  // -1, 0, 1; 2 unordered
        if (a.IsNaN() || b.IsNaN()) return 2;
        if (a.FSignificand == 0 && b.FSignificand == 0) return 0;
        if (a.Negative() != b.Negative()) return a.Negative() ? -1 : 1;
        if (a.FSignificand == 0 || b.FSignificand == 0) return (a.FSignificand == 0) != a.Negative() ? -1 : 1;
        // Normalised first: a pseudo-denormal equals the normal number of the next exponent.
        const Unpacked x = Unpack(a), y = Unpack(b);
        const U128 ka = (U128(static_cast<std::uint32_t>(x.exponent + 65536)) << 64) | x.significand;
        const U128 kb = (U128(static_cast<std::uint32_t>(y.exponent + 65536)) << 64) | y.significand;
        if (ka == kb) return 0;
        return (ka < kb) != a.Negative() ? -1 : 1;
    }
};

constexpr SoftExtended SoftExtended::FromInt(std::int64_t value) {
    if (value == 0) return Zero(false);
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(magnitude);
    return FromBits(negative, static_cast<std::uint16_t>(kBias + 63 - shift), magnitude << shift);
}

constexpr SoftExtended SoftExtended::FromUnsigned(std::uint64_t value) {
    if (value == 0) return Zero(false);
    const int shift = std::countl_zero(value);
    return FromBits(false, static_cast<std::uint16_t>(kBias + 63 - shift), value << shift);
}

/// value · 2^exponent, rounded as the x87's fscale rounds it (exact unless it leaves the range).
constexpr SoftExtended Ldexp(SoftExtended a, int exponent) {
    if (a.Exponent() == 0x7FFF || a.Significand() == 0) return a;
    const auto x = SoftExtended::Unpack(a);
    return SoftExtended::RoundPack(x.negative, x.exponent + exponent, SoftExtended::U128(x.significand) << 64,
                                   false);
}

/// The integral value toward zero (kept as an extended value, the sign of a zero kept).
constexpr SoftExtended Trunc(SoftExtended a) {
    if (a.Exponent() == 0x7FFF || a.Significand() == 0) return a;
    if (static_cast<int>(a.Exponent()) - 16383 >= 63) return a;
    const std::int64_t whole = a.Trunc();
    if (whole == 0) return SoftExtended(a.Negative() ? -0.0 : 0.0);
    return SoftExtended::FromInt(whole);
}

/// The nearest integral value, ties to even, as the x87's frndint in its default rounding.
constexpr SoftExtended Nearbyint(SoftExtended a) {
    if (a.Exponent() == 0x7FFF) return a.IsNaN() ? a + a : a;
    const int unbiased = static_cast<int>(a.Exponent()) - 16383;
    if (unbiased >= 63) return a;  // already whole
    if (a.Significand() == 0) return a;
    const bool negative = a.Negative();
    if (unbiased < -1) return SoftExtended(negative ? -0.0 : 0.0);
    // The whole part and the fraction's bits; ties go to the even whole number.
    const int fractionBits = 63 - unbiased;  // 1 .. 64
    const std::uint64_t s = a.Significand();
    const std::uint64_t whole = fractionBits == 64 ? 0 : s >> fractionBits;
    const std::uint64_t rest = fractionBits == 64 ? s : s << (64 - fractionBits);
    const std::uint64_t half = 1ull << 63;
    std::uint64_t rounded = whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
    if (rounded == 0) return SoftExtended(negative ? -0.0 : 0.0);
    const SoftExtended magnitude = SoftExtended::FromUnsigned(rounded);
    return negative ? -magnitude : magnitude;
}

inline SoftExtended::SoftExtended(long double value) {
#if LDBL_MANT_DIG == 64
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &value, 10);
    std::memcpy(&FSignificand, bytes, 8);
    std::memcpy(&FSignExponent, bytes + 8, 2);
#else
    if (std::isnan(value)) {
        *this = FromBits(std::signbit(value), 0x7FFF, kTop | kQuiet);
        return;
    }
    if (std::isinf(value)) {
        *this = Infinity(std::signbit(value));
        return;
    }
    if (value == 0) {
        *this = Zero(std::signbit(value));
        return;
    }
    // A binary floating value of more than 64 bits: its significand as an integer, rounded to 64.
    const bool negative = value < 0;
    int e = 0;
    const long double fraction = std::frexp(negative ? -value : value, &e);  // [1/2, 1)
    const long double whole = std::ldexp(fraction, LDBL_MANT_DIG);
    const long double high = std::floor(std::ldexp(whole, -64));
    const auto low = static_cast<std::uint64_t>(whole - std::ldexp(high, 64));
    const auto top = static_cast<std::uint64_t>(high);
    const U128 all = (U128(top) << 64) | low;  // the top bit is bit LDBL_MANT_DIG - 1
    *this = RoundPack(negative, e - 1, all << (128 - LDBL_MANT_DIG), false);
#endif
}

inline SoftExtended::operator long double() const {
#if LDBL_MANT_DIG == 64
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &FSignificand, 8);
    std::memcpy(bytes + 8, &FSignExponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
#else
    if (IsNaN()) return Negative() ? -__builtin_nanl("") : __builtin_nanl("");
    if (IsInf()) return Negative() ? -__builtin_infl() : __builtin_infl();
    if (FSignificand == 0) return Negative() ? -0.0L : 0.0L;
    const Unpacked x = Unpack(*this);
    const long double magnitude = std::ldexp(static_cast<long double>(x.significand >> 32), 32) +
                                  static_cast<long double>(x.significand & 0xFFFFFFFFu);
    const long double v = std::ldexp(magnitude, x.exponent - 63);
    return x.negative ? -v : v;
#endif
}

constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
    using S = SoftExtended;
    const bool negative = a.Negative() != b.Negative();
    if (a.IsNaN() || b.IsNaN()) return S::PickNaN(a, b);
    if (a.IsInf() || b.IsInf()) {
        if (a.FSignificand == 0 || b.FSignificand == 0) return S::Indefinite();
        return S::Infinity(negative);
    }
    if (a.FSignificand == 0 || b.FSignificand == 0) return S::Zero(negative);
    const S::Unpacked x = S::Unpack(a), y = S::Unpack(b);
    S::U128 product = S::U128(x.significand) * y.significand;  // top bit at 126 or 127
    int exponent = x.exponent + y.exponent;
    if ((product >> 127) != 0)
        ++exponent;
    else
        product <<= 1;
    return S::RoundPack(negative, exponent, product, false);
}

constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) {
    using S = SoftExtended;
    const bool negative = a.Negative() != b.Negative();
    if (a.IsNaN() || b.IsNaN()) return S::PickNaN(a, b);
    if (a.IsInf()) return b.IsInf() ? S::Indefinite() : S::Infinity(negative);
    if (b.IsInf()) return S::Zero(negative);
    if (b.FSignificand == 0) return a.FSignificand == 0 ? S::Indefinite() : S::Infinity(negative);
    if (a.FSignificand == 0) return S::Zero(negative);
    const S::Unpacked x = S::Unpack(a), y = S::Unpack(b);
    int exponent = x.exponent - y.exponent;
    // The numerator is placed so that the quotient's top bit is bit 63: 64 bits, then 64 more.
    S::U128 numerator;
    if (x.significand >= y.significand) {
        numerator = S::U128(x.significand) << 63;
    } else {
        numerator = S::U128(x.significand) << 64;
        --exponent;
    }
    const auto q = static_cast<std::uint64_t>(numerator / y.significand);
    const S::U128 r = numerator % y.significand;
    const S::U128 next = r << 64;
    const auto q2 = static_cast<std::uint64_t>(next / y.significand);
    const bool sticky = next % y.significand != 0;
    return S::RoundPack(negative, exponent, (S::U128(q) << 64) | q2, sticky);
}

constexpr SoftExtended Sqrt(SoftExtended a) {
    using S = SoftExtended;
    if (a.IsNaN()) return S::Quieted(a);
    if (a.FSignificand == 0) return a;  // ±0 (and a zero-significand pseudo value) as the x87 keeps it
    if (a.Negative()) return S::Indefinite();
    if (a.IsInf()) return a;
    const S::Unpacked x = S::Unpack(a);
    // value = significand · 2^(e − 63); with N = significand · 2^(64 or 65 − parity) the root has 64 bits.
    const bool odd = (x.exponent & 1) != 0;
    const S::U128 n = odd ? S::U128(x.significand) << 64 : S::U128(x.significand) << 63;
    const int rootExponent = odd ? (x.exponent - 1) / 2 : x.exponent / 2;  // exact: both are even
    // Digit by digit: exact, and this is the slow path anyway.
    S::U128 remainder = 0, root = 0;
    for (int i = 126; i >= 0; i -= 2) {
        remainder = (remainder << 2) | ((n >> i) & 3);
        const S::U128 trial = (root << 2) | 1;
        root <<= 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    // root ∈ [2^63, 2^64): the exact root is above root + ½ exactly when remainder > root (no ties).
    const bool up = remainder > root;
    const S::U128 bits = (root << 64) | (up ? (S::U128(1) << 63) + 1 : 0);
    return S::RoundPack(false, rootExponent, bits, false);
}

constexpr SoftExtended::operator double() const {
    if (IsNaN())
        return std::bit_cast<double>((Negative() ? 1ull << 63 : 0) | (0x7FFull << 52) | (1ull << 51) |
                                     ((FSignificand >> 11) & ((1ull << 52) - 1)));
    if (IsInf()) return Negative() ? -__builtin_inf() : __builtin_inf();
    if (FSignificand == 0) return Negative() ? -0.0 : 0.0;
    const Unpacked x = Unpack(*this);
    int biased = x.exponent + 1023;
    int drop = 11;  // 64 − 53 bits fall away
    if (biased <= 0) drop += 1 - biased;
    if (drop >= 64) {
        // At most the smallest denormal: above half of it rounds up, a tie goes to even (0).
        const std::uint64_t result = drop == 64 && x.significand > kTop ? 1 : 0;
        return std::bit_cast<double>((Negative() ? 1ull << 63 : 0) | result);
    }
    std::uint64_t keep = x.significand >> drop;
    const std::uint64_t rest = x.significand << (64 - drop);
    const bool up = rest > kTop || (rest == kTop && (keep & 1));
    std::uint64_t bits;
    if (biased <= 0) {
        bits = keep + (up ? 1 : 0);  // a denormal; rounding up into the smallest normal is right as it is
    } else {
        keep += up ? 1 : 0;
        if (keep == (1ull << 53)) {
            keep >>= 1;
            ++biased;
        }
        if (biased >= 0x7FF) return Negative() ? -__builtin_inf() : __builtin_inf();
        bits = (static_cast<std::uint64_t>(biased) << 52) | (keep & ((1ull << 52) - 1));
    }
    return std::bit_cast<double>((Negative() ? 1ull << 63 : 0) | bits);
}

constexpr std::int64_t SoftExtended::Trunc() const {
    constexpr std::int64_t invalid = static_cast<std::int64_t>(kTop);
    if (Exponent() == 0x7FFF) return invalid;
    if (FSignificand == 0) return 0;
    const Unpacked x = Unpack(*this);
    if (x.exponent < 0) return 0;
    if (x.exponent > 63) return invalid;
    const std::uint64_t magnitude = x.significand >> (63 - x.exponent);
    if (x.negative) return magnitude > kTop ? invalid : static_cast<std::int64_t>(0 - magnitude);
    return magnitude >= kTop ? invalid : static_cast<std::int64_t>(magnitude);
}

}  // namespace zembrol
