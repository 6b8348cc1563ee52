// The rotated butterflies eight lanes at a time with AVX-512F (this file is built with its flags).
#include <immintrin.h>

#include "spectral/detail/VectorButterflies.hpp"
#include "spectral/detail/WideButterflies.hpp"

namespace zembrol::spectral::detail {
namespace {

struct Avx512 {
    using V = __m512d;
    using M = __mmask8;
    static constexpr int kWidth = 8;
    static V Load(const double* p) { return _mm512_loadu_pd(p); }
    static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static void StoreMasked(double* p, M m, V v) { _mm512_mask_storeu_pd(p, m, v); }
    static V Set(double x) { return _mm512_set1_pd(x); }
    static V Add(V a, V b) { return _mm512_add_pd(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V MulSub(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
    static V MulAdd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V Abs(V a) {
        return _mm512_castsi512_pd(
            _mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
    }
    static M Equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M NotEqual(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ); }
    static M Greater(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M Less(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    // The zero-masked forms: the plain ones start from an undefined register, which GCC 12 warns of.
    static V Shifter(V s) {
        return _mm512_maskz_scalef_pd(0xFF, Set(1.5), Sub(_mm512_maskz_getexp_pd(0xFF, s), Set(11.0)));
    }
    static M PowerOfTwo(V s) {
        return Equal(_mm512_maskz_getmant_pd(0xFF, s, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero), Set(1.0));
    }
    static M Finite(V s) { return Less(Abs(s), Set(__builtin_inf())); }
    static void Twiddles(const Twiddle* tw, std::size_t stride, V& c, V& s) {
        const auto* t = reinterpret_cast<const double*>(tw);
        if (stride == 1) {
            const V t0 = _mm512_loadu_pd(t), t1 = _mm512_loadu_pd(t + 8);
            c = _mm512_permutex2var_pd(t0, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), t1);
            s = _mm512_permutex2var_pd(t0, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), t1);
        } else {
            const auto step = static_cast<long long>(2 * stride);
            const __m512i at =
                _mm512_set_epi64(7 * step, 6 * step, 5 * step, 4 * step, 3 * step, 2 * step, step, 0);
            c = _mm512_mask_i64gather_pd(Set(0.0), 0xFF, at, t, 8);
            s = _mm512_mask_i64gather_pd(Set(0.0), 0xFF, at, t + 1, 8);
        }
    }
};

}  // namespace

template <bool Inverse>
void RotatedRunAvx512(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                      const Twiddle* tw, std::size_t stride) {
    wide::Kernel<Avx512>::RotatedRun<Inverse>(re, im, p0, h, count, tw, stride);
}
template void RotatedRunAvx512<false>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                      std::size_t);
template void RotatedRunAvx512<true>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                     std::size_t);

}  // namespace zembrol::spectral::detail
