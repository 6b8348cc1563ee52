#include "spectral/detail/Transform.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string_view>

#include "platform/Cpu.hpp"
#include "platform/Extended.hpp"
#include "spectral/detail/Butterfly.hpp"
#include "spectral/detail/Parallel.hpp"
#include "spectral/detail/VectorButterflies.hpp"

namespace zembrol::spectral::detail {
namespace {

constexpr std::size_t kGrain = std::size_t{1} << 12;

// Rotated butterflies p0 + k, p0 + k + h for k < count with twiddles tw[k·stride]: on the vector
// unit where that pays, bit for bit the scalar butterflies either way. On arm64 the NEON form
// stands in for the integer emulation, many times slower. On x86-64 the x87 keeps them: the
// AVX-512 form (Butterflies_avx512.cpp, exact and tested) takes a pass of half span 2048 in 0.7 of
// the x87's time, but every Execute measured took longer with it, 1.1–1.2× from 2^10 to 2^20 bins
// (bench/emulation.sh). ZEMBROL_WIDE_BUTTERFLIES=1 turns it on, to measure it on other machines.
bool WideButterfliesAsked() {
    static const bool asked = [] {
        const char* text = std::getenv("ZEMBROL_WIDE_BUTTERFLIES");
        return text != nullptr && std::string_view(text) == "1";
    }();
    return asked;
}

template <bool Inverse>
inline void RotatedRun(double* re, double* im, std::size_t p0, std::size_t h, std::size_t count,
                       const Twiddle* tw, std::size_t stride) {
#if defined(__x86_64__)
    if (count >= 8 && stride == 1 && WideButterfliesAsked() &&
        platform::CpuAllows(platform::CpuLevel::Avx512))
        return RotatedRunAvx512<Inverse>(re, im, p0, h, count, tw, stride);
#elif defined(__aarch64__)
    if (count >= 2 && platform::CpuAllows(platform::CpuLevel::Sse2))
        return RotatedRunNeon<Inverse>(re, im, p0, h, count, tw, stride);
#endif
    for (std::size_t k = 0; k < count; ++k) Rotated<Inverse>(re, im, p0 + k, p0 + k + h, tw[k * stride]);
}

inline const Twiddle* At(const Twiddle* tw, std::size_t j) {
    return tw + j;
}
inline const Twiddle* At(const PassTwiddles& tw, std::size_t j) {
    return &tw[j];
}
inline std::size_t StrideOf(const Twiddle*) {
    return 1;
}
inline std::size_t StrideOf(const PassTwiddles& tw) {
    return tw.stride;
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
    if (j < j1) RotatedRun<Inverse>(re, im, g + j, h, j1 - j, At(tw, j), StrideOf(tw));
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

}  // namespace

bool RunPass(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table, bool inverse,
             const CancelCheck& check) {
    return ParallelForChecked(n / 2, kGrain, 2, check, [&](std::size_t b0, std::size_t b1) {
        if (inverse)
            PassRange<true>(re, im, span, table, b0, b1);
        else
            PassRange<false>(re, im, span, table, b0, b1);
    });
}

bool RunPassPair(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                 bool inverse, const CancelCheck& check) {
    return ParallelForChecked(n / 4, kGrain, 8, check, [&](std::size_t b0, std::size_t b1) {
        if (inverse)
            PassPairRange<true>(re, im, span, table, b0, b1);
        else
            PassPairRange<false>(re, im, span, table, b0, b1);
    });
}

bool RunPassesByGroup(double* re, double* im, std::size_t n, std::size_t span, const TwiddleTable& table,
                      bool inverse, const CancelCheck& check) {
    if (span < 2) return true;
    const std::size_t groups = n / span;
    const std::size_t grain = std::max<std::size_t>(1, kGrain / span);
    const auto passes = static_cast<std::size_t>(std::bit_width(span) - 1);
    return ParallelForChecked(groups, grain, span * passes, check, [&](std::size_t g0, std::size_t g1) {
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
    if (n < 8) {
        RunPassesByGroup(re, im, n, n, table, false);
        return;
    }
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

}  // namespace zembrol::spectral::detail
