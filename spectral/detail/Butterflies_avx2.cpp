// The rotated butterflies four lanes at a time with AVX2 and FMA (this file is built with those flags).
#include <immintrin.h>

#include "spectral/detail/VectorButterflies.hpp"
#include "spectral/detail/WideButterflies.hpp"

namespace zembrol::spectral::detail {
namespace {

struct Avx2 {
    using V = __m256d;
    using M = unsigned;
    static constexpr int kWidth = 4;
    static V Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static void StoreMasked(double* p, M m, V v) {
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        const __m256i lanes = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(m), bit), bit);
        _mm256_maskstore_pd(p, lanes, v);
    }
    static V Set(double x) { return _mm256_set1_pd(x); }
    static V Add(V a, V b) { return _mm256_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V MulSub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
    static V MulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V Abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static M Mask(V m) { return static_cast<M>(_mm256_movemask_pd(m)); }
    static M Equal(V a, V b) { return Mask(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)); }
    static M NotEqual(V a, V b) { return Mask(_mm256_cmp_pd(a, b, _CMP_NEQ_UQ)); }
    static M Greater(V a, V b) { return Mask(_mm256_cmp_pd(a, b, _CMP_GT_OQ)); }
    static M Less(V a, V b) { return Mask(_mm256_cmp_pd(a, b, _CMP_LT_OQ)); }
    static V Shifter(V s) {
        // 1.5·2^(E − 11) from s's exponent field E, or 0 where E − 11 is below the normal range.
        const __m256i exponent =
            _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x7FF0000000000000));
        const __m256i eleven = _mm256_set1_epi64x(11LL << 52);
        const __m256i shifted =
            _mm256_or_si256(_mm256_sub_epi64(exponent, eleven), _mm256_set1_epi64x(1LL << 51));
        return _mm256_castsi256_pd(_mm256_and_si256(shifted, _mm256_cmpgt_epi64(exponent, eleven)));
    }
    static M PowerOfTwo(V s) {
        const __m256i fraction =
            _mm256_and_si256(_mm256_castpd_si256(s), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
        return Mask(_mm256_castsi256_pd(_mm256_cmpeq_epi64(fraction, _mm256_setzero_si256())));
    }
    static M Finite(V s) { return Less(Abs(s), Set(__builtin_inf())); }
    static void Twiddles(const Twiddle* tw, std::size_t stride, V& c, V& s) {
        const auto* t = reinterpret_cast<const double*>(tw);
        if (stride == 1) {
            const V t0 = _mm256_loadu_pd(t), t1 = _mm256_loadu_pd(t + 4);  // c0 s0 c1 s1 | c2 s2 c3 s3
            c = _mm256_permute4x64_pd(_mm256_unpacklo_pd(t0, t1), 0xD8);
            s = _mm256_permute4x64_pd(_mm256_unpackhi_pd(t0, t1), 0xD8);
        } else {
            const auto step = static_cast<long long>(2 * stride);
            const __m256i at = _mm256_set_epi64x(3 * step, 2 * step, step, 0);
            c = _mm256_i64gather_pd(t, at, 8);
            s = _mm256_i64gather_pd(t + 1, at, 8);
        }
    }
};

}  // namespace

template <bool Inverse>
void RotatedRunAvx2(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                    const Twiddle* tw, std::size_t stride) {
    wide::Kernel<Avx2>::RotatedRun<Inverse>(re, im, p0, h, count, tw, stride);
}
template void RotatedRunAvx2<false>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                    std::size_t);
template void RotatedRunAvx2<true>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                   std::size_t);

}  // namespace zembrol::spectral::detail
