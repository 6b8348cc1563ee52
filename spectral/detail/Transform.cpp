#include "spectral/detail/Transform.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/Extended.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/TwoPi.hpp"

namespace zembrol::spectral::detail {
namespace {

constexpr std::size_t kGrain = std::size_t{1} << 12;

// The unrotated butterfly keeps the plain difference: a product with (1, ∓0) could turn a -0
// into +0 or an infinity into NaN.
inline void Plain(double* re, double* im, std::size_t p, std::size_t q) {
    const Extended ar = re[p], br = re[q], ai = im[p], bi = im[q];
    re[p] = static_cast<double>(ar + br);
    re[q] = static_cast<double>(ar - br);
    im[p] = static_cast<double>(ai + bi);
    im[q] = static_cast<double>(ai - bi);
}

template <bool Inverse>
inline void Rotated(double* re, double* im, std::size_t p, std::size_t q, const Twiddle& tw) {
    const Extended c = tw.c;
    // Negated in extended (exact either way): no trip through memory per butterfly.
    const Extended s = Inverse ? static_cast<Extended>(tw.s) : -static_cast<Extended>(tw.s);
    const Extended ar = re[p], br = re[q], ai = im[p], bi = im[q];
    const Extended dr = ar - br, di = ai - bi;
    re[p] = static_cast<double>(ar + br);
    im[p] = static_cast<double>(ai + bi);
    re[q] = static_cast<double>(dr * c - di * s);
    im[q] = static_cast<double>(dr * s + di * c);
}

// Butterflies j = j0 .. j1-1 of the group starting at g (half span h).
template <bool Inverse, typename Twiddles>
inline void Butterflies(double* re, double* im, std::size_t g, std::size_t h, std::size_t j0, std::size_t j1,
                        const Twiddles& tw) {
    std::size_t j = j0;
    if (j == 0 && j1 > 0) {
        Plain(re, im, g, g + h);
        j = 1;
    }
    for (; j < j1; ++j) Rotated<Inverse>(re, im, g + j, g + j + h, tw[j]);
}

template <bool Inverse>
void PassRange(double* re, double* im, std::size_t span, const TwiddleTable& table, std::size_t b0,
               std::size_t b1) {
    const std::size_t h = span / 2;
    const PassTwiddles tw = table.Pass(h);
    for (std::size_t b = b0; b < b1;) {
        const std::size_t g = (b / h) * span, j = b % h;
        const std::size_t j1 = std::min(h, j + (b1 - b));
        Butterflies<Inverse>(re, im, g, h, j, j1, tw);
        b += j1 - j;
    }
}

// Passes of span L and L/2 at once: the quad a, a+L/4, a+L/2, a+3L/4 takes its two butterflies
// of the first pass and then its two of the second, while its cache lines are at hand. Each
// butterfly is the very one of its pass, with its own operands: only the order changes.
template <bool Inverse>
void PassPairRange(double* re, double* im, std::size_t span, const TwiddleTable& table, std::size_t b0,
                   std::size_t b1) {
    const std::size_t h = span / 2, quarter = span / 4;
    const PassTwiddles outer = table.Pass(h);
    const PassTwiddles inner = table.Pass(quarter);
    for (std::size_t b = b0; b < b1; ++b) {
        const std::size_t g = (b / quarter) * span, j = b % quarter;
        const std::size_t a = g + j, c = a + h;  // the quad: a, a + quarter, c, c + quarter
        if (j == 0)
            Plain(re, im, a, c);
        else
            Rotated<Inverse>(re, im, a, c, outer[j]);
        Rotated<Inverse>(re, im, a + quarter, c + quarter, outer[j + quarter]);
        if (j == 0) {
            Plain(re, im, a, a + quarter);
            Plain(re, im, c, c + quarter);
        } else {
            Rotated<Inverse>(re, im, a, a + quarter, inner[j]);
            Rotated<Inverse>(re, im, c, c + quarter, inner[j]);
        }
    }
}

template <bool Inverse>
void GroupPasses(double* re, double* im, std::size_t start, std::size_t span, const TwiddleTable& table) {
    for (std::size_t l = span; l >= 8; l /= 2) {
        const std::size_t h = l / 2;
        const Twiddle* tw = table.Contiguous(h);
        for (std::size_t g = start; g < start + span; g += l) Butterflies<Inverse>(re, im, g, h, 0, h, tw);
    }
    if (span < 4) {
        if (span == 2) Plain(re, im, start, start + 1);
        return;
    }
    // The passes of span 4 and 2 together, four elements at a time: the same butterflies on the
    // same operands, without a loop of one or two butterflies per group.
    const Twiddle quarter = table.Contiguous(2)[1];
    for (std::size_t g = start; g < start + span; g += 4) {
        Plain(re, im, g, g + 2);
        Rotated<Inverse>(re, im, g + 1, g + 3, quarter);
        Plain(re, im, g, g + 1);
        Plain(re, im, g + 2, g + 3);
    }
}

// The butterflies of a forward pass whose imaginary operands ai and bi are both +0. Then
// ai + bi and ai - bi are +0, and di·s, di·c are zeros whose sign only matters where dr·c or
// dr·s is itself zero: where dr is zero, or a twiddle part is, the full butterfly runs instead.
inline void RealPlain(double* re, double* im, std::size_t p, std::size_t q) {
    const Extended ar = re[p], br = re[q];
    re[p] = static_cast<double>(ar + br);
    re[q] = static_cast<double>(ar - br);
    im[p] = 0.0;
    im[q] = 0.0;
}

inline void RealRotated(double* re, double* im, std::size_t p, std::size_t q, const Twiddle& tw) {
    const Extended ar = re[p], br = re[q];
    const Extended dr = ar - br;
    if (dr == 0 || tw.c == 0 || tw.s == 0) return Rotated<false>(re, im, p, q, tw);
    re[p] = static_cast<double>(ar + br);
    im[p] = 0.0;
    re[q] = static_cast<double>(dr * static_cast<Extended>(tw.c));
    im[q] = static_cast<double>(dr * -static_cast<Extended>(tw.s));
}

// A first-pass butterfly over padding: br, ai, bi all +0. Then ar + br is ar with a -0 made +0,
// ar - br is ar, and dr is ar. A NaN is quieted by extended arithmetic, and a zero ar leaves only
// signed zeros: those take the full butterfly.
inline void PaddedPlain(double* re, double* im, std::size_t p, std::size_t q) {
    const double ar = re[p];
    if (ar == 0 || ar != ar) return Plain(re, im, p, q);
    re[p] = ar;
    re[q] = ar;
    im[p] = 0.0;
    im[q] = 0.0;
}

inline void PaddedRotated(double* re, double* im, std::size_t p, std::size_t q, const Twiddle& tw) {
    const double ar = re[p];
    if (ar == 0 || ar != ar || tw.c == 0 || tw.s == 0) return Rotated<false>(re, im, p, q, tw);
    const Extended dr = ar;
    im[p] = 0.0;
    re[q] = static_cast<double>(dr * static_cast<Extended>(tw.c));
    im[q] = static_cast<double>(dr * -static_cast<Extended>(tw.s));
}

inline std::uint32_t Reverse(std::uint32_t x, int bits) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    x = (x >> 16) | (x << 16);
    return x >> (32 - bits);
}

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
    constexpr Extended kSplit = 4294967297.0L;  // 2^32 + 1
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
constexpr int kPointBits = 8;
constexpr std::size_t kPoints = 806;  // i / 2^8 up to just above π
struct Point {
    Pair s, c;
};

// sin x and cos x from their Taylor series, x^k/k! until it is below 2^-120 (x <= π+ needs about
// 45 terms, x <= 1/8 about 20).
Point TaylorPoint(Extended x) {
    Pair term{1, 0}, s{0, 0}, c{1, 0};
    for (int k = 1; term.head != 0 && std::fabs(term.head) >= 0x1p-120L; ++k) {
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
struct DoublePoints {
    double sinHead[kPoints], sinTail[kPoints], cosHead[kPoints], cosTail[kPoints];
};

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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBROL_VECTOR_TWIDDLES 1

// QuickTwiddleOf for four angles at once, in pairs of doubles with fused products (AVX2 and FMA,
// chosen at run time). The same sums of the same terms, whose error stays a few times below the
// 2^-66 that the rounding test allows (the bracket's roundings, near 2^-71 each, dominate it):
//  - The extended angle m·TwoPi/N is formed exactly: m·TwoPi as the pair ph + pl (one fused
//    product), pl rounded to the 64-bit grid of the product as the x87 rounds it (to nearest,
//    ties to even: ph lies on that grid, so only pl decides), then scaled by 1/N (a power of two).
//  - B = θ - i/2^8 is exact (both lie on the grid of θ and |B| <= 2^-9), as a pair.
//  - sin A·B and cos A·B are exact products of the heads plus the cross terms (each below 2^-61,
//    their rounding below 2^-114); the bracket of the angle sum is formed in double as before.
// A lane whose value lies within the allowed error of a rounding boundary is left to TwiddleOf.
__attribute__((target("avx2,fma"))) inline __m256d TwoSumHead(__m256d a, __m256d b, __m256d& tail) {
    const __m256d s = _mm256_add_pd(a, b), bb = _mm256_sub_pd(s, a);
    tail = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb));
    return s;
}

// 2^(e - 1023 + shift) for the biased exponents e of x's lanes (x > 0, finite, far from both ends).
__attribute__((target("avx2,fma"))) inline __m256d PowerOfExponent(__m256d x, int shift) {
    const __m256i mask = _mm256_set1_epi64x(0x7FF0000000000000);
    const __m256i e = _mm256_and_si256(_mm256_castpd_si256(x), mask);
    return _mm256_castsi256_pd(_mm256_add_epi64(e, _mm256_set1_epi64x(static_cast<long long>(shift) << 52)));
}

// 2^-(e - 1023 + shift), likewise.
__attribute__((target("avx2,fma"))) inline __m256d InversePowerOfExponent(__m256d x, int shift) {
    const __m256i mask = _mm256_set1_epi64x(0x7FF0000000000000);
    const __m256i e = _mm256_and_si256(_mm256_castpd_si256(x), mask);
    return _mm256_castsi256_pd(
        _mm256_sub_epi64(_mm256_set1_epi64x(static_cast<long long>(2046 - shift) << 52), e));
}

// Lanes whose significand is a power of two (the ulp below them is half the ulp above).
__attribute__((target("avx2,fma"))) inline __m256d PowerOfTwo(__m256d x) {
    const __m256i fraction = _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(fraction, _mm256_setzero_si256()));
}

// Whether every value within the allowed error of head + tail (|tail| <= ulp(head)/2) rounds to
// head: |tail| + allowed below half the smaller ulp next to head, with a margin for the roundings
// of that test itself. The allowance is that of RoundsSafely.
__attribute__((target("avx2,fma"))) inline __m256d SafeLanes(__m256d head, __m256d tail) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d magnitude = _mm256_andnot_pd(sign, head);
    const __m256d allowed = _mm256_fmadd_pd(magnitude, _mm256_set1_pd(0x1p-61), _mm256_set1_pd(0x1p-66));
    const __m256d spread = _mm256_add_pd(_mm256_andnot_pd(sign, tail), allowed);
    // ulp(head)/2, or /4 where head's significand is a power of two; lanes of small heads fail.
    const __m256d half = _mm256_blendv_pd(PowerOfExponent(magnitude, -53), PowerOfExponent(magnitude, -54),
                                          PowerOfTwo(magnitude));
    const __m256d large = _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-900), _CMP_GE_OQ);
    const __m256d inside =
        _mm256_cmp_pd(spread, _mm256_mul_pd(half, _mm256_set1_pd(1 - 0x1p-40)), _CMP_LT_OQ);
    return _mm256_and_pd(large, inside);
}

// Entries m = begin .. end-1 of the N-point table (N a power of two of at least kQuickFrom, so
// that every angle lies between the first and the last point), 1 <= begin.
__attribute__((target("avx2,fma"))) void VectorTwiddles(std::size_t begin, std::size_t end, std::size_t n,
                                                        Twiddle* out) {
    const DoublePoints& points = PointsInDoubles();
    const __m256d twoPi = _mm256_set1_pd(TwoPi), scale = _mm256_set1_pd(1.0 / static_cast<double>(n));
    const __m256d perPoint = _mm256_set1_pd(1 << kPointBits),
                  pointWidth = _mm256_set1_pd(1.0 / (1 << kPointBits));
    const __m256d sign = _mm256_set1_pd(-0.0);
    std::size_t m = begin;
    for (; m + 4 <= end; m += 4) {
        const auto first = static_cast<double>(m);
        const __m256d index = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3, 2, 1, 0));
        const __m256d ph = _mm256_mul_pd(index, twoPi);
        const __m256d pl = _mm256_fmsub_pd(index, twoPi, ph);
        // The grid of a 64-bit significand, ulp(ph)/2^11 (and its inverse, both exact). Where
        // ph is a power of two the exact product may lie in the binade below, with a finer grid:
        // such a lane is left to TwiddleOf.
        const __m256d grid = PowerOfExponent(ph, -63), inverseGrid = InversePowerOfExponent(ph, -63);
        const __m256d rounded = _mm256_mul_pd(
            _mm256_round_pd(_mm256_mul_pd(pl, inverseGrid), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
            grid);
        const __m256d ah = _mm256_mul_pd(ph, scale), at = _mm256_mul_pd(rounded, scale);
        // The nearest point, from the head; a point one off only makes |B| a hair above 2^-9.
        const __m128i i = _mm256_cvttpd_epi32(_mm256_fmadd_pd(ah, perPoint, _mm256_set1_pd(0.5)));
        const __m256d point = _mm256_mul_pd(_mm256_cvtepi32_pd(i), pointWidth);
        __m256d bl;
        const __m256d bh = TwoSumHead(_mm256_sub_pd(ah, point), at, bl);
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        const __m256d sah = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), points.sinHead, i, all, 8);
        const __m256d sal = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), points.sinTail, i, all, 8);
        const __m256d cah = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), points.cosHead, i, all, 8);
        const __m256d cal = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), points.cosTail, i, all, 8);
        const __m256d u = _mm256_mul_pd(bh, bh);
        // sin B - B and cos B - 1, as QuickTwiddleOf forms them
        __m256d sinRest = _mm256_fmadd_pd(u, _mm256_set1_pd(-1.0 / 5040), _mm256_set1_pd(1.0 / 120));
        sinRest = _mm256_fmadd_pd(u, sinRest, _mm256_set1_pd(-1.0 / 6));
        sinRest = _mm256_mul_pd(_mm256_mul_pd(bh, u), sinRest);
        __m256d cosRest = _mm256_fmadd_pd(u, _mm256_set1_pd(1.0 / 40320), _mm256_set1_pd(-1.0 / 720));
        cosRest = _mm256_fmadd_pd(u, cosRest, _mm256_set1_pd(1.0 / 24));
        cosRest = _mm256_fmadd_pd(u, cosRest, _mm256_set1_pd(-0.5));
        cosRest = _mm256_mul_pd(u, cosRest);
        // sin θ = sin A + cos A·B + (sin A·(cos B - 1) + cos A·(sin B - B))
        const __m256d cb = _mm256_mul_pd(cah, bh);
        const __m256d cbTail =
            _mm256_add_pd(_mm256_fmsub_pd(cah, bh, cb), _mm256_fmadd_pd(cah, bl, _mm256_mul_pd(cal, bh)));
        __m256d s1Tail;
        const __m256d s1 = TwoSumHead(sah, cb, s1Tail);
        const __m256d sinBracket = _mm256_fmadd_pd(sah, cosRest, _mm256_mul_pd(cah, sinRest));
        const __m256d sinSmall = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(sal, cbTail), s1Tail), sinBracket);
        __m256d sinTail;
        const __m256d sinHead = TwoSumHead(s1, sinSmall, sinTail);
        // cos θ = cos A - sin A·B + (cos A·(cos B - 1) - sin A·(sin B - B))
        const __m256d sb = _mm256_mul_pd(sah, bh);
        const __m256d sbTail =
            _mm256_add_pd(_mm256_fmsub_pd(sah, bh, sb), _mm256_fmadd_pd(sah, bl, _mm256_mul_pd(sal, bh)));
        __m256d c1Tail;
        const __m256d c1 = TwoSumHead(cah, _mm256_xor_pd(sb, sign), c1Tail);
        const __m256d cosBracket = _mm256_fmsub_pd(cah, cosRest, _mm256_mul_pd(sah, sinRest));
        const __m256d cosSmall = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(cal, sbTail), c1Tail), cosBracket);
        __m256d cosTail;
        const __m256d cosHead = TwoSumHead(c1, cosSmall, cosTail);

        const int safe = _mm256_movemask_pd(_mm256_andnot_pd(
            PowerOfTwo(ph), _mm256_and_pd(SafeLanes(sinHead, sinTail), SafeLanes(cosHead, cosTail))));
        // (c, s) pairs in memory order: c0 s0 c1 s1 | c2 s2 c3 s3
        const __m256d low = _mm256_unpacklo_pd(cosHead, sinHead), high = _mm256_unpackhi_pd(cosHead, sinHead);
        auto* to = reinterpret_cast<double*>(out + (m - begin));
        _mm256_storeu_pd(to, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_storeu_pd(to + 4, _mm256_permute2f128_pd(low, high, 0x31));
        if (safe != 0xF)
            for (int lane = 0; lane < 4; ++lane)
                if (!((safe >> lane) & 1)) out[m - begin + lane] = TwiddleOf(m + lane, n);
    }
    for (; m < end; ++m) out[m - begin] = QuickTwiddleOf(m, n);
}

bool HasVectorTwiddles() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#endif

// Rounds head + tail to double when every value within the allowed error of it rounds alike.
inline bool RoundsSafely(Pair v, double& out) {
    const Extended allowed = std::fabs(v.tail) + 0x1p-66L + std::fabs(v.head) * 0x1p-61L;
    const double low = static_cast<double>(v.head - allowed), high = static_cast<double>(v.head + allowed);
    out = low;
    return low == high;
}

}  // namespace

Twiddle TwiddleOf(std::size_t m, std::size_t n) {
    const Extended angle = static_cast<Extended>(m) * TwoPi / static_cast<Extended>(n);
    return {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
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
    if (n >= TwiddleTable::kQuickFrom && std::has_single_bit(n) && end <= n / 2 && HasVectorTwiddles()) {
        for (; m < std::min<std::size_t>(end, 1); ++m) out[m - begin] = QuickTwiddleOf(m, n);
        if (m < end) VectorTwiddles(m, end, n, out + (m - begin));
        return;
    }
#endif
    for (; m < end; ++m) out[m - begin] = QuickTwiddleOf(m, n);
}

TwiddleTable::TwiddleTable(std::size_t n) : TwiddleTable(n, Unfilled{}) {
    Complete();
}

TwiddleTable::TwiddleTable(std::size_t n, Unfilled)
    : FSize(n),
      FSmallHalf(std::min(n / 4, kContiguousHalf)),
      FData(new Twiddle[n > 1 ? n / 2 + 2 * FSmallHalf : 1]) {
    FWidest = FData.get() + (FSmallHalf > 0 ? 2 * FSmallHalf - 1 : 0);
    if (n >= kQuickFrom) PointsInDoubles();  // here, not inside a piece on one thread while the others wait
}

std::size_t TwiddleTable::Pieces() const {
    return FSize < 2 ? 0 : (FSize / 2 + kGrain - 1) / kGrain;
}

void TwiddleTable::Compute(std::size_t piece) {
    const std::size_t begin = piece * kGrain, end = std::min(FSize / 2, begin + kGrain);
    // Below kQuickFrom the library's own functions cost less than the points of the quick ones.
    if (FSize >= kQuickFrom)
        QuickTwiddles(begin, end, FSize, FWidest + begin);
    else
        for (std::size_t m = begin; m < end; ++m) FWidest[m] = TwiddleOf(m, FSize);
}

void TwiddleTable::Complete() {
    const std::size_t pieces = Pieces();
    ParallelFor(pieces, 1, [&](std::size_t p0, std::size_t p1) {
        for (std::size_t i = p0; i < p1; ++i) {
            const std::size_t piece = TakePiece();
            if (piece == pieces) return;
            Compute(piece);
        }
    });
    if (FSize < 2) return;
    const std::size_t smallEntries = FSmallHalf > 0 ? 2 * FSmallHalf - 1 : 0, half = FSize / 2;
    const Twiddle* const base = FWidest;
    // The pass of half span h uses angle index j·(N/2h): the same values, gathered contiguously.
    ParallelFor(smallEntries, kGrain, [&](std::size_t e0, std::size_t e1) {
        // Entry e of the smaller passes belongs to half span h = bit_floor(e + 1), index e + 1 - h.
        for (std::size_t e = e0; e < e1; ++e) {
            const std::size_t h = std::bit_floor(e + 1);
            FData[e] = base[(e + 1 - h) * (half / h)];
        }
    });
}

std::pair<void*, std::size_t> TwiddleTable::Storage() const {
    return {FData.get(), (FSize > 1 ? FSize / 2 + 2 * FSmallHalf : 1) * sizeof(Twiddle)};
}

namespace {

// Tables up to kKeptSmall points are all kept (all of them together take under 2 MB): series of
// mixed short lengths, run one after another or side by side by a batch, build each table once.
// Of the larger ones only the last is kept.
constexpr std::size_t kKeptSmall = std::size_t{1} << 16;
std::mutex gKeptMutex;
std::shared_ptr<const TwiddleTable> gKeptSmall[std::bit_width(kKeptSmall)];
std::shared_ptr<const TwiddleTable> gKeptLast;

// Under gKeptMutex.
std::shared_ptr<const TwiddleTable>& KeptSlot(std::size_t n) {
    return n >= 1 && n <= kKeptSmall ? gKeptSmall[std::bit_width(n) - 1] : gKeptLast;
}

}  // namespace

std::shared_ptr<const TwiddleTable> TwiddleTable::For(std::size_t n) {
    std::lock_guard lock(gKeptMutex);
    std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
    if (!slot || slot->Size() != n) {
        slot.reset();  // release the old size before building the new one
        slot = std::make_shared<const TwiddleTable>(n);
    }
    return slot;
}

std::shared_ptr<const TwiddleTable> TwiddleTable::Kept(std::size_t n) {
    std::lock_guard lock(gKeptMutex);
    const std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
    return slot && slot->Size() == n ? slot : nullptr;
}

std::shared_ptr<TwiddleTable> TwiddleTable::MakeUnfilled(std::size_t n) {
    {
        std::lock_guard lock(gKeptMutex);
        std::shared_ptr<const TwiddleTable>& slot = KeptSlot(n);
        if (slot && slot->Size() != n) slot.reset();  // as For: the old size goes first
    }
    return std::make_shared<TwiddleTable>(n, Unfilled{});
}

std::shared_ptr<const TwiddleTable> TwiddleTable::Keep(std::shared_ptr<const TwiddleTable> table) {
    std::lock_guard lock(gKeptMutex);
    std::shared_ptr<const TwiddleTable>& slot = KeptSlot(table->Size());
    if (!slot || slot->Size() != table->Size()) slot = std::move(table);
    return slot;  // one built meanwhile by another thread is the same, bit for bit
}

void RunPass(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
             bool inverse) {
    ParallelFor(n / 2, kGrain, [&](std::size_t b0, std::size_t b1) {
        if (inverse)
            PassRange<true>(re, im, span, table, b0, b1);
        else
            PassRange<false>(re, im, span, table, b0, b1);
    });
}

void RunPassPair(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                 bool inverse) {
    ParallelFor(n / 4, kGrain, [&](std::size_t b0, std::size_t b1) {
        if (inverse)
            PassPairRange<true>(re, im, span, table, b0, b1);
        else
            PassPairRange<false>(re, im, span, table, b0, b1);
    });
}

void RunPassesByGroup(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                      bool inverse) {
    if (span < 2) return;
    const std::size_t groups = n / span;
    const std::size_t grain = std::max<std::size_t>(1, kGrain / span);
    ParallelFor(groups, grain, [&](std::size_t g0, std::size_t g1) {
        for (std::size_t g = g0; g < g1; ++g) {
            if (inverse)
                GroupPasses<true>(re, im, g * span, span, table);
            else
                GroupPasses<false>(re, im, g * span, span, table);
        }
    });
}

void RunRealForwardPasses(double* re, double* im, std::size_t n, const TwiddleTable& table,
                          std::size_t samples) {
    if (n < 8) return RunPassesByGroup(re, im, n, n, table, false);
    std::size_t l = n;
    if (samples <= n / 2) {
        const std::size_t h = n / 2;
        const Twiddle* tw = table.Contiguous(h);
        PaddedPlain(re, im, 0, h);
        for (std::size_t j = 1; j < h; ++j) PaddedRotated(re, im, j, j + h, tw[j]);
        l = h;
    }
    // After the pass of span L, im[k] is +0 for every k below L/2: the leading group of the next
    // pass is real.
    for (; l >= 8; l /= 2) {
        const std::size_t h = l / 2;
        const Twiddle* tw = table.Contiguous(h);
        RealPlain(re, im, 0, h);
        for (std::size_t j = 1; j < h; ++j) RealRotated(re, im, j, j + h, tw[j]);
        for (std::size_t g = l; g < n; g += l) Butterflies<false>(re, im, g, h, 0, h, tw);
    }
    const Twiddle quarter = table.Contiguous(2)[1];
    RealPlain(re, im, 0, 2);
    RealRotated(re, im, 1, 3, quarter);
    RealPlain(re, im, 0, 1);
    Plain(re, im, 2, 3);
    for (std::size_t g = 4; g < n; g += 4) {
        Plain(re, im, g, g + 2);
        Rotated<false>(re, im, g + 1, g + 3, quarter);
        Plain(re, im, g, g + 1);
        Plain(re, im, g + 2, g + 3);
    }
}

namespace {

constexpr int kTableBits = 11;
// Entry k is k written backwards in kTableBits bits.
constexpr auto kReversed = [] {
    std::array<std::uint16_t, std::size_t{1} << kTableBits> table{};
    for (std::size_t k = 0; k < table.size(); ++k)
        for (int b = 0; b < kTableBits; ++b)
            if ((k >> b) & 1) table[k] |= static_cast<std::uint16_t>(1u << (kTableBits - 1 - b));
    return table;
}();

// The reordering, with finish(k) applied to every element k once its final value is in place.
template <typename Finish>
void Reorder(double* re, double* im, std::size_t n, int bits, Finish&& finish) {
    if (bits <= 0) {
        for (std::size_t k = 0; k < n; ++k) finish(k);
        return;
    }
    auto exchange = [&](std::size_t i, std::size_t r) {
        std::swap(re[i], re[r]);
        std::swap(im[i], im[r]);
        finish(i);
        finish(r);
    };
    if (bits <= kTableBits && n == std::size_t{1} << bits) {
        // A short spectrum is read from a copy in reversed order: no branch per index on whether
        // its pair was already exchanged, and the reversed indices come from a table. Up to 2^11
        // points (32 KB of copies on the stack): whether i < rev(i) is no pattern a predictor
        // learns, and at 2^11 points the exchanges took 1.6 µs more of the 58 of a run's arithmetic.
        double copyRe[std::size_t{1} << kTableBits], copyIm[std::size_t{1} << kTableBits];
        std::copy(re, re + n, copyRe);
        std::copy(im, im + n, copyIm);
        const int shift = kTableBits - bits;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t r = kReversed[k] >> shift;
            re[k] = copyRe[r];
            im[k] = copyIm[r];
            finish(k);
        }
        return;
    }
    constexpr int kTile = 5;  // 2^5 doubles: four cache lines per row of a tile
    if (bits < 2 * kTile + 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t r = Reverse(static_cast<std::uint32_t>(i), bits);
            if (i < r)
                exchange(i, r);
            else if (i == r)
                finish(i);
        }
        return;
    }
    // Index = [high | middle | low] with kTile-bit ends. All indices of one middle value m go to
    // middle value rev(m), and both tiles touch only 2^kTile short rows of each array. The tile
    // pair {m, rev(m)} is handled once, by the smaller m; pairs within a self-mirrored tile once
    // each, by their smaller index. Every element moves, and is finished, in exactly one task.
    const int middleBits = bits - 2 * kTile;
    const std::size_t side = std::size_t{1} << kTile;
    const std::size_t middles = std::size_t{1} << middleBits;
    std::size_t reversedLow[side];
    for (std::size_t l = 0; l < side; ++l) reversedLow[l] = Reverse(static_cast<std::uint32_t>(l), kTile);
    ParallelFor(middles, std::max<std::size_t>(1, kGrain / (side * side)),
                [&](std::size_t m0, std::size_t m1) {
                    for (std::size_t m = m0; m < m1; ++m) {
                        const std::size_t rm = Reverse(static_cast<std::uint32_t>(m), middleBits);
                        if (m > rm) continue;
                        for (std::size_t h = 0; h < side; ++h) {
                            const std::size_t base = (h << (bits - kTile)) | (m << kTile);
                            const std::size_t reversedBase = (rm << kTile) | reversedLow[h];
                            for (std::size_t l = 0; l < side; ++l) {
                                const std::size_t i = base | l;
                                const std::size_t r = reversedBase | (reversedLow[l] << (bits - kTile));
                                if (m < rm || i < r)
                                    exchange(i, r);
                                else if (i == r)
                                    finish(i);
                            }
                        }
                    }
                });
}

}  // namespace

void BitReverse(double* re, double* im, std::size_t n, int bits) {
    Reorder(re, im, n, bits, [](std::size_t) {});
}

void BitReverseAmplitudes(double* re, double* im, double* amplitude, std::size_t n, int bits) {
    Reorder(re, im, n, bits, [&](std::size_t k) {
        const Extended r = re[k], i = im[k];
        amplitude[k] = static_cast<double>(std::sqrt(r * r + i * i));
    });
}

void BitReverseScaled(double* re, double* im, std::size_t n, int bits) {
    if (std::has_single_bit(n)) {
        // Dividing by a power of two only moves the exponent, which extended precision always has
        // room for; the rounding to double that follows is then the one rounding of the exact
        // quotient, which is also what a product with the exact reciprocal in double gives.
        const double reciprocal = 1.0 / static_cast<double>(n);
        Reorder(re, im, n, bits, [&](std::size_t k) {
            re[k] *= reciprocal;
            im[k] *= reciprocal;
        });
        return;
    }
    const auto count = static_cast<Extended>(n);
    Reorder(re, im, n, bits, [&](std::size_t k) {
        re[k] = static_cast<double>(re[k] / count);
        im[k] = static_cast<double>(im[k] / count);
    });
}

}  // namespace zembrol::spectral::detail
