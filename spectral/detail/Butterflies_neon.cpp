// The rotated butterflies two lanes at a time with arm64's Advanced SIMD.
#include <arm_neon.h>

#include "spectral/detail/VectorButterflies.hpp"
#include "spectral/detail/WideButterflies.hpp"

namespace zembrol::spectral::detail {
namespace {

struct Neon {
    using V = float64x2_t;
    using M = unsigned;
    static constexpr int kWidth = 2;
    static V Load(const double* p) { return vld1q_f64(p); }
    static void Store(double* p, V v) { vst1q_f64(p, v); }
    static void StoreMasked(double* p, M m, V v) {
        if (m & 1) p[0] = vgetq_lane_f64(v, 0);
        if (m & 2) p[1] = vgetq_lane_f64(v, 1);
    }
    static V Set(double x) { return vdupq_n_f64(x); }
    static V Add(V a, V b) { return vaddq_f64(a, b); }
    static V Sub(V a, V b) { return vsubq_f64(a, b); }
    static V Mul(V a, V b) { return vmulq_f64(a, b); }
    static V MulSub(V a, V b, V c) { return vnegq_f64(vfmsq_f64(c, a, b)); }  // −(c − a·b), one rounding
    static V MulAdd(V a, V b, V c) { return vfmaq_f64(c, a, b); }
    static V Abs(V a) { return vabsq_f64(a); }
    static M Mask(uint64x2_t m) {
        return static_cast<M>((vgetq_lane_u64(m, 0) & 1) | ((vgetq_lane_u64(m, 1) & 1) << 1));
    }
    static M Equal(V a, V b) { return Mask(vceqq_f64(a, b)); }
    static M NotEqual(V a, V b) { return Mask(vceqq_f64(a, b)) ^ 3u; }
    static M Greater(V a, V b) { return Mask(vcgtq_f64(a, b)); }
    static M Less(V a, V b) { return Mask(vcltq_f64(a, b)); }
    static V Shifter(V s) {
        const uint64x2_t exponent = vandq_u64(vreinterpretq_u64_f64(s), vdupq_n_u64(0x7FF0000000000000u));
        const uint64x2_t eleven = vdupq_n_u64(11ull << 52);
        const uint64x2_t shifted = vorrq_u64(vsubq_u64(exponent, eleven), vdupq_n_u64(1ull << 51));
        return vreinterpretq_f64_u64(vandq_u64(shifted, vcgtq_u64(exponent, eleven)));
    }
    static M PowerOfTwo(V s) {
        const uint64x2_t fraction = vandq_u64(vreinterpretq_u64_f64(s), vdupq_n_u64(0x000FFFFFFFFFFFFFu));
        return Mask(vceqzq_u64(fraction));
    }
    static M Finite(V s) { return Less(Abs(s), Set(__builtin_inf())); }
    static void Twiddles(const Twiddle* tw, std::size_t stride, V& c, V& s) {
        const float64x2_t t0 = vld1q_f64(&tw[0].c), t1 = vld1q_f64(&tw[stride].c);
        c = vzip1q_f64(t0, t1);
        s = vzip2q_f64(t0, t1);
    }
};

}  // namespace

template <bool Inverse>
void RotatedRunNeon(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                    const Twiddle* tw, std::size_t stride) {
    wide::Kernel<Neon>::RotatedRun<Inverse>(re, im, p0, h, count, tw, stride);
}
template void RotatedRunNeon<false>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                    std::size_t);
template void RotatedRunNeon<true>(double*, double*, std::size_t, std::size_t, std::size_t, const Twiddle*,
                                   std::size_t);

}  // namespace zembrol::spectral::detail
