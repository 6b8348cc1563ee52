#include "spectral/detail/Twiddles.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>

#include "platform/Cpu.hpp"
#include "platform/Extended.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/PortableTwiddle.hpp"
#include "spectral/detail/TwiddlePoints.hpp"
#include "spectral/detail/TwoPi.hpp"

namespace zembrol::spectral::detail {
namespace {

// Sums and products of extended numbers kept exactly as a pair head + tail (the tail well below
// the head's last bit), for the few values below that must hold more than 64 bits.
struct Pair {
    Extended head, tail;
};

inline Pair TwoSum(Extended a, Extended b) {
    const Extended s = a + b, bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Exact product: each factor cut into two halves of 32 bits, whose products are exact.
inline Pair TwoProduct(Extended a, Extended b) {
    constexpr Extended kSplit = 4294967297.0;  // 2^32 + 1
    const auto halves = [](Extended x) {
        const Extended c = kSplit * x, high = c - (c - x);
        return Pair{high, x - high};
    };
    const Extended p = a * b;
    const Pair x = halves(a), y = halves(b);
    return {p, ((x.head * y.head - p) + x.head * y.tail + x.tail * y.head) + x.tail * y.tail};
}

inline Pair Add(Pair a, Pair b) {
    const Pair s = TwoSum(a.head, b.head);
    return TwoSum(s.head, s.tail + (a.tail + b.tail));
}

inline Pair Times(Pair a, Extended b) {
    const Pair p = TwoProduct(a.head, b);
    return TwoSum(p.head, p.tail + a.tail * b);
}

// Division by a small whole number k, the remainder of the head found exactly.
inline Pair Over(Pair a, Extended k) {
    const Extended q = a.head / k;
    const Pair p = TwoProduct(q, k);
    return TwoSum(q, (((a.head - p.head) - p.tail) + a.tail) / k);
}

// The quick twiddles start from sin and cos of the nearest point A = i / 2^kPointBits (to
// about 2^-118 as pairs, from Taylor series and angle sums) and add the short rest B = θ - A by the angle
// sums: sin θ = sin A + cos A·B + (sin A·(cos B - 1) + cos A·(sin B - B)), and the like for cos θ.
// With |B| <= 2^-9 the bracket is below 2^-18 and needs only double precision; the error of the
// pair head + tail is below 2^-69 all told. A value whose rounding to double that error, and
// that of the C library's long-double sine and cosine (stated as 1 ulp; 4 are allowed), could
// change is computed by the library as before: about one angle in seventy.
struct Point {
    Pair s, c;
};

// sin x and cos x from their Taylor series, x^k/k! until it is below 2^-120 (x <= π+ needs about
// 45 terms, x <= 1/8 about 20).
Point TaylorPoint(Extended x) {
    Pair term{1, 0}, s{0, 0}, c{1, 0};
    for (int k = 1; term.head != 0 && Abs(term.head) >= 0x1p-120L; ++k) {
        term = Over(Times(term, x), k);
        const Pair signedTerm = (k / 2) % 2 ? Pair{-term.head, -term.tail} : term;
        Pair& sum = k % 2 ? s : c;
        sum = Add(sum, signedTerm);
    }
    return {s, c};
}

// a·b of two pairs: the heads' exact product and the cross terms, to about 2^-126 of it.
inline Pair Times(Pair a, Pair b) {
    const Pair p = TwoProduct(a.head, b.head);
    return TwoSum(p.head, p.tail + (a.head * b.tail + a.tail * b.head));
}

// Point i = 32j + k from the series of j/8 and of k/2^8 by the angle sums: 58 series instead of
// 806 (on one thread 1.35 ms; a first run waited for them).
const Point* Points() {
    static const std::unique_ptr<Point[]> points = [] {
        constexpr std::size_t kFine = 32, kCoarse = (kPoints + kFine - 1) / kFine;
        std::unique_ptr<Point[]> p(new Point[kPoints]);
        Point coarse[kCoarse], fine[kFine];
        ParallelFor(kCoarse + kFine, 4, [&](std::size_t b, std::size_t e) {
            for (std::size_t t = b; t < e; ++t) {
                if (t < kCoarse)
                    coarse[t] = TaylorPoint(static_cast<Extended>(t * kFine) / (1 << kPointBits));
                else
                    fine[t - kCoarse] = TaylorPoint(static_cast<Extended>(t - kCoarse) / (1 << kPointBits));
            }
        });
        for (std::size_t i = 0; i < kPoints; ++i) {
            const Point& a = coarse[i / kFine];
            const Point& b = fine[i % kFine];
            const Pair sc = Times(a.s, b.c), cs = Times(a.c, b.s), cc = Times(a.c, b.c), ss = Times(a.s, b.s);
            p[i] = {Add(sc, cs), Add(cc, Pair{-ss.head, -ss.tail})};
        }
        return p;
    }();
    return points.get();
}

// The points again as pairs of doubles (head, tail: about 106 bits), for the vector form below.

// Rounds head + tail to double when every value within the allowed error of it rounds alike.
inline bool RoundsSafely(Pair v, double& out) {
    const Extended allowed = Abs(v.tail) + 0x1p-66L + Abs(v.head) * 0x1p-61L;
    const double low = static_cast<double>(v.head - allowed), high = static_cast<double>(v.head + allowed);
    out = low;
    return low == high;
}

}  // namespace

const DoublePoints& PointsInDoubles() {
    static const std::unique_ptr<DoublePoints> points = [] {
        auto d = std::make_unique<DoublePoints>();
        const Point* p = Points();
        for (std::size_t i = 0; i < kPoints; ++i) {
            // head - (double)head is exact in extended; the tail then loses only bits below 2^-106.
            const auto split = [](Pair v, double& head, double& tail) {
                head = static_cast<double>(v.head);
                tail = static_cast<double>((v.head - head) + v.tail);
            };
            split(p[i].s, d->sinHead[i], d->sinTail[i]);
            split(p[i].c, d->cosHead[i], d->cosTail[i]);
        }
        return d;
    }();
    return *points;
}

Twiddle TwiddleOf(std::size_t m, std::size_t n) {
#if LDBL_MANT_DIG == 64
    // The x87's long double, whether the filters compute in it or in its emulation.
    const auto angle = static_cast<long double>(static_cast<Extended>(m) * TwoPi / static_cast<Extended>(n));
    return {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
#else
    // Without the x87, the evaluation in the machine's wider long double (see PortableTwiddle.hpp).
    struct Wide {
        static long double Frexp(long double v, int* e) { return std::frexp(v, e); }
        static long double Ldexp(long double v, int e) { return std::ldexp(v, e); }
        static long double Floor(long double v) { return std::floor(v); }
        static long double Cos(long double v) { return std::cos(v); }
        static long double Sin(long double v) { return std::sin(v); }
    };
    static_assert(LDBL_MANT_DIG == 113, "the portable twiddles need a quadruple-precision long double");
    return PortableTwiddleOf<long double, Wide>(m, n);
#endif
}

Twiddle QuickTwiddleOf(std::size_t m, std::size_t n) {
    const Extended angle = static_cast<Extended>(m) * TwoPi / static_cast<Extended>(n);
    if (!(angle >= 0 && angle <= static_cast<Extended>(kPoints - 1) / (1 << kPointBits)))
        return TwiddleOf(m, n);
    // The nearest point found in double: a point one off only makes |B| a hair above 2^-9.
    const auto i = static_cast<std::size_t>(static_cast<double>(angle) * (1 << kPointBits) + 0.5);
    const Point& a = Points()[i];
    const Extended rest = angle - static_cast<Extended>(i) / (1 << kPointBits);
    const double b = static_cast<double>(rest), u = b * b;
    const double sinRest = b * u * (-1.0 / 6 + u * (1.0 / 120 + u * (-1.0 / 5040)));            // sin B - B
    const double cosRest = u * (-0.5 + u * (1.0 / 24 + u * (-1.0 / 720 + u * (1.0 / 40320))));  // cos B - 1
    const auto sinA = static_cast<double>(a.s.head), cosA = static_cast<double>(a.c.head);
    const Pair s1 = TwoSum(a.s.head, a.c.head * rest);
    const Pair s =
        TwoSum(s1.head, s1.tail + (a.s.tail + static_cast<Extended>(sinA * cosRest + cosA * sinRest)));
    const Pair c1 = TwoSum(a.c.head, -(a.s.head * rest));
    const Pair c =
        TwoSum(c1.head, c1.tail + (a.c.tail + static_cast<Extended>(cosA * cosRest - sinA * sinRest)));
    Twiddle t;
    if (!RoundsSafely(s, t.s) || !RoundsSafely(c, t.c)) return TwiddleOf(m, n);
    return t;
}

void QuickTwiddles(std::size_t begin, std::size_t end, std::size_t n, Twiddle* out) {
    std::size_t m = begin;
#if defined(ZEMBROL_VECTOR_TWIDDLES)
    static_assert(sizeof(Twiddle) == 2 * sizeof(double));
    if (n >= TwiddleTable::kQuickFrom && std::has_single_bit(n) && end <= n / 2 &&
        platform::CpuAllows(platform::CpuLevel::Avx2)) {
        for (; m < std::min<std::size_t>(end, 1); ++m) out[m - begin] = QuickTwiddleOf(m, n);
        if (m < end) VectorTwiddles(m, end, n, out + (m - begin));
        return;
    }
#endif
    for (; m < end; ++m) out[m - begin] = QuickTwiddleOf(m, n);
}

}  // namespace zembrol::spectral::detail
