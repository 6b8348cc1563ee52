// Built for AVX2 and FMA (see CMakeLists.txt) and called only where the processor has them: every
// function here but the one entry point has internal linkage, and no inline function or template of a
// shared header is used, so that no copy built for the vector unit can stand in for the baseline one.
#include <immintrin.h>

#include "spectral/detail/TwiddlePoints.hpp"
#include "spectral/detail/TwoPi.hpp"

#if defined(ZEMBROL_VECTOR_TWIDDLES)
namespace zembrol::spectral::detail {
namespace {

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
inline __m256d TwoSumHead(__m256d a, __m256d b, __m256d& tail) {
    const __m256d s = _mm256_add_pd(a, b), bb = _mm256_sub_pd(s, a);
    tail = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb));
    return s;
}

// 2^(e - 1023 + shift) for the biased exponents e of x's lanes (x > 0, finite, far from both ends).
inline __m256d PowerOfExponent(__m256d x, int shift) {
    const __m256i mask = _mm256_set1_epi64x(0x7FF0000000000000);
    const __m256i e = _mm256_and_si256(_mm256_castpd_si256(x), mask);
    return _mm256_castsi256_pd(_mm256_add_epi64(e, _mm256_set1_epi64x(static_cast<long long>(shift) << 52)));
}

// 2^-(e - 1023 + shift), likewise.
inline __m256d InversePowerOfExponent(__m256d x, int shift) {
    const __m256i mask = _mm256_set1_epi64x(0x7FF0000000000000);
    const __m256i e = _mm256_and_si256(_mm256_castpd_si256(x), mask);
    return _mm256_castsi256_pd(
        _mm256_sub_epi64(_mm256_set1_epi64x(static_cast<long long>(2046 - shift) << 52), e));
}

// Lanes whose significand is a power of two (the ulp below them is half the ulp above).
inline __m256d PowerOfTwo(__m256d x) {
    const __m256i fraction = _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(fraction, _mm256_setzero_si256()));
}

// Whether every value within the allowed error of head + tail (|tail| <= ulp(head)/2) rounds to
// head: |tail| + allowed below half the smaller ulp next to head, with a margin for the roundings
// of that test itself. The allowance is that of RoundsSafely.
inline __m256d SafeLanes(__m256d head, __m256d tail) {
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

}  // namespace

void VectorTwiddles(std::size_t begin, std::size_t end, std::size_t n, Twiddle* out) {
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

}  // namespace zembrol::spectral::detail
#endif
