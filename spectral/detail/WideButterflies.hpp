#pragma once
/// The rotated butterflies of VectorButterflies.hpp for one kind of lanes, written once: each
/// instruction set's file includes this with its Lanes (the vector type and a dozen operations).
///
/// Lanes provides: V, M (a bit mask, lane i in bit i), kWidth, Load, Store, StoreMasked, Set,
/// Add, Sub, Mul, MulSub (a·b − c, one rounding), MulAdd, Abs, Equal, Greater, Less, NotEqual,
/// Shifter (1.5·2^(exponent of s − 11), 0 below the normal range), PowerOfTwo (lanes whose
/// significand is 1), Finite, and Twiddles (cosines and sines of kWidth butterflies).
#include <cstddef>

#include "Butterfly.hpp"

namespace zembrol::spectral::detail::wide {

template <typename L>
struct Kernel {
    using V = typename L::V;
    using M = typename L::M;

    // The rounding error of s = fl(a + b): a + b = s + error exactly.
    static V SumError(V a, V b, V s) {
        const V bb = L::Sub(s, a);
        return L::Add(L::Sub(a, L::Sub(s, bb)), L::Sub(b, bb));
    }
    // The rounding error of d = fl(a − b): a − b = d + error exactly.
    static V DifferenceError(V a, V b, V d) {
        const V bb = L::Sub(d, a);
        return L::Sub(L::Sub(a, L::Sub(d, bb)), L::Add(b, bb));
    }

    // The x87's double of the 64-bit rounding of a + b. The error of s = fl(a + b) is rounded to the
    // 64-bit grid of s's binade, ties to even (s's own 53 bits leave the grid's parity to the
    // error), and s is rounded once more with it. Below a power of two the grid is finer: those
    // lanes, and an infinity or NaN, are left out of the mask.
    static M RoundedSum(V a, V b, V& out) {
        const V s = L::Add(a, b);
        const V e = SumError(a, b, s);
        const V shifter = L::Shifter(s);
        const V rounded = L::Sub(L::Add(e, shifter), shifter);
        // s − (0 − rounded) is s + rounded, and s itself where rounded is +0: a zero keeps its sign.
        out = L::Sub(s, L::Sub(L::Set(0.0), rounded));
        const M edge = L::PowerOfTwo(s) & L::NotEqual(e, L::Set(0.0));
        return static_cast<M>(L::Finite(s) & ~edge);
    }

    // The x87's double of a rotated result whose exact value is head + tail (the tail well below),
    // where every value within the bound rounds alike.
    static M Proven(V head, V tail, V bound, V& out) {
        out = L::Add(head, L::Sub(tail, bound));
        return L::Equal(out, L::Add(head, L::Add(tail, bound)));
    }

    // kWidth butterflies from p and q with twiddles c and s (s already of the direction's sign).
    static M Run(const double* re, const double* im, std::size_t p, std::size_t q, V c, V s, V out[4]) {
        const V ar = L::Load(re + p), br = L::Load(re + q);
        const V ai = L::Load(im + p), bi = L::Load(im + q);
        M ok = RoundedSum(ar, br, out[0]) & RoundedSum(ai, bi, out[1]);
        // The differences exactly, as head + tail: the x87 rounds them to 64 bits, within the bound.
        const V dh = L::Sub(ar, br), eh = L::Sub(ai, bi);
        const V dl = DifferenceError(ar, br, dh), el = DifferenceError(ai, bi, eh);
        // Away from the ends of the range: error terms that are exact, products that cannot
        // overflow, no zero whose sign needs the x87's rules (a NaN fails both comparisons).
        const V size = L::Add(L::Abs(dh), L::Abs(eh));
        ok &= L::Greater(size, L::Set(0x1p-900)) & L::Less(size, L::Set(0x1p1000));
        // Both products' terms are below size·(|c| + |s|): one bound serves both results.
        const V bound = L::Mul(L::Mul(size, L::Add(L::Abs(c), L::Abs(s))), L::Set(0x1p-61));
        {  // re[q] = d·c − e·s
            const V p1 = L::Mul(dh, c), p1e = L::MulSub(dh, c, p1);
            const V q1 = L::Mul(eh, s), q1e = L::MulSub(eh, s, q1);
            const V head = L::Sub(p1, q1);
            const V tail =
                L::Add(DifferenceError(p1, q1, head), L::MulSub(dl, c, L::MulAdd(el, s, L::Sub(q1e, p1e))));
            ok &= Proven(head, tail, bound, out[2]);
        }
        {  // im[q] = d·s + e·c
            const V p2 = L::Mul(dh, s), p2e = L::MulSub(dh, s, p2);
            const V q2 = L::Mul(eh, c), q2e = L::MulSub(eh, c, q2);
            const V head = L::Add(p2, q2);
            const V tail =
                L::Add(SumError(p2, q2, head), L::MulAdd(dl, s, L::MulAdd(el, c, L::Add(q2e, p2e))));
            ok &= Proven(head, tail, bound, out[3]);
        }
        return ok;
    }

    template <bool Inverse>
    static void RotatedRun(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                           const Twiddle* tw, std::size_t stride) {
        constexpr M all = static_cast<M>((1u << L::kWidth) - 1);
        std::size_t k = 0;
        for (; k + L::kWidth <= count; k += L::kWidth) {
            V c, s;
            L::Twiddles(tw + k * stride, stride, c, s);
            if (!Inverse) s = L::Sub(L::Set(0.0), s);  // exact, as the scalar butterfly's negation
            const std::size_t p = p0 + k, q = p + h;
            V out[4];
            const M ok = Run(re, im, p, q, c, s, out);
            if (ok == all) {
                L::Store(re + p, out[0]);
                L::Store(im + p, out[1]);
                L::Store(re + q, out[2]);
                L::Store(im + q, out[3]);
                continue;
            }
            L::StoreMasked(re + p, ok, out[0]);
            L::StoreMasked(im + p, ok, out[1]);
            L::StoreMasked(re + q, ok, out[2]);
            L::StoreMasked(im + q, ok, out[3]);
            // Each lane touches only its own elements: the rest are done the exact way.
            for (int lane = 0; lane < L::kWidth; ++lane)
                if (!((ok >> lane) & 1))
                    Rotated<Inverse>(re, im, p + lane, q + lane, tw[(k + lane) * stride]);
        }
        for (; k < count; ++k) Rotated<Inverse>(re, im, p0 + k, p0 + k + h, tw[k * stride]);
    }
};

}  // namespace zembrol::spectral::detail::wide
