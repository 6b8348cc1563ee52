#include "spectral/detail/Histogram.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Cpu.hpp"
#include "platform/Extended.hpp"
#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral::detail {
namespace {

// Amplitudes per block of counts from which the counting is worth spreading over the pool.
constexpr std::size_t kGrain = std::size_t{1} << 14;

// The bin of an amplitude, as the header defines it.
class BinOf {
public:
    BinOf(double minimum, double width, int bins)
        : FMinimum(minimum),
          FWidth(width),
          FInverse(width > 0 ? 1.0 / width : 0.0),
          FTop(bins),
          FBins(bins) {}

    // A double estimate decides the bin when it lies clearly inside one: its error (a few units
    // in the last place of a value below 32) is far below the margin. Only amplitudes near an
    // edge, and the special cases, take the extended division (and x87's costly truncation).
    int operator()(double a) const {
        const double estimate = (a - FMinimum) * FInverse;
        if (estimate > 0 && estimate < FBins) {
            // The floor of a positive value below b, without a call into the maths library.
            const double whole = static_cast<double>(static_cast<int>(estimate)), fraction = estimate - whole;
            if (fraction > 1e-9 && fraction < 1 - 1e-9) return static_cast<int>(whole);
        }
        return Exact(a);
    }

    // The bins of a[0] and a[1] by the same double steps as operator(); with Vector, two at a time
    // on the baseline's vector unit (the compiler turns the plain form back into a branch per test);
    // the conversion of an estimate outside gives a value that the tests reject anyway.
    template <bool Vector>
    void Pair(const double* a, int* bins) const {
#if defined(__SSE2__)
        if constexpr (!Vector) {
            bins[0] = (*this)(a[0]);
            bins[1] = (*this)(a[1]);
            return;
        }
        const __m128d estimate =
            _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(a), _mm_set1_pd(FMinimum)), _mm_set1_pd(FInverse));
        const __m128i whole = _mm_cvttpd_epi32(estimate);
        const __m128d fraction = _mm_sub_pd(estimate, _mm_cvtepi32_pd(whole));
        const __m128d inside =
            _mm_and_pd(_mm_cmpgt_pd(estimate, _mm_setzero_pd()), _mm_cmplt_pd(estimate, _mm_set1_pd(FTop)));
        const __m128d clear = _mm_and_pd(_mm_cmpgt_pd(fraction, _mm_set1_pd(1e-9)),
                                         _mm_cmplt_pd(fraction, _mm_set1_pd(1 - 1e-9)));
        const int mask = _mm_movemask_pd(_mm_and_pd(inside, clear));
        bins[0] = _mm_cvtsi128_si32(whole);
        bins[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
        if (mask != 3) [[unlikely]] {
            if ((mask & 1) == 0) bins[0] = Exact(a[0]);
            if ((mask & 2) == 0) bins[1] = Exact(a[1]);
        }
#else
        bins[0] = (*this)(a[0]);
        bins[1] = (*this)(a[1]);
#endif
    }

private:
    int Exact(double a) const {
        const Extended offset = static_cast<Extended>(a) - FMinimum;
        if (offset == 0) return 0;
        const Extended q = offset / FWidth;
        if (!(q < FBins)) return FBins - 1;
        if (!(q > 0)) return 0;
        return static_cast<int>(q);  // toward zero
    }

    double FMinimum, FWidth, FInverse, FTop;
    int FBins;
};

}  // namespace

namespace {

// One block, counted in four interleaved rows (bins up to 64): the amplitudes of a spectrum crowd
// into its lowest bins, and one row would make each count wait for the last one to be stored.
template <bool Vector>
void FillShortHistogram(const BinOf& binOf, const double* amplitudes, std::size_t n, std::int32_t* histogram,
                        int b) {
    constexpr int kRows = 4;
    std::int32_t rows[kRows][64] = {};
    std::size_t k = 0;
    for (; k + kRows <= n; k += kRows) {
        int bin[kRows];
        binOf.Pair<Vector>(amplitudes + k, bin);
        binOf.Pair<Vector>(amplitudes + k + 2, bin + 2);
        for (int row = 0; row < kRows; ++row) ++rows[row][bin[row]];
    }
    for (; k < n; ++k) ++rows[0][binOf(amplitudes[k])];
    for (int i = 0; i < b; ++i) histogram[i] = rows[0][i] + rows[1][i] + rows[2][i] + rows[3][i];
}

}  // namespace

void FillHistogram(const double* amplitudes, std::size_t n, double minimum, double width,
                   std::int32_t* histogram, int bins) {
    const BinOf binOf(minimum, width, bins);
    const int b = bins;
    if (n <= kGrain) {
        if (b <= 64) {
            if (platform::CpuAllows(platform::CpuLevel::Sse2))
                FillShortHistogram<true>(binOf, amplitudes, n, histogram, b);
            else
                FillShortHistogram<false>(binOf, amplitudes, n, histogram, b);
            return;
        }
        std::fill(histogram, histogram + b, 0);
        for (std::size_t k = 0; k < n; ++k) ++histogram[binOf(amplitudes[k])];
        return;
    }
    const std::size_t blocks = std::clamp<std::size_t>(n / kGrain, 1, ParallelWidth());
    const std::size_t blockSize = (n + blocks - 1) / blocks;
    std::vector<std::int64_t> counts(blocks * static_cast<std::size_t>(b), 0);
    ParallelFor(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t block = b0; block < b1; ++block) {
            std::int64_t* count = &counts[block * static_cast<std::size_t>(b)];
            const std::size_t end = std::min(n, (block + 1) * blockSize);
            for (std::size_t k = block * blockSize; k < end; ++k) ++count[binOf(amplitudes[k])];
        }
    });
    std::fill(histogram, histogram + b, 0);
    for (std::size_t block = 0; block < blocks; ++block)
        for (int i = 0; i < b; ++i) histogram[i] += static_cast<std::int32_t>(counts[block * b + i]);
}

void FillHistogramInOrder(const double* amplitudes, const std::int32_t* order, std::size_t n, double minimum,
                          double width, std::int32_t* histogram, int bins) {
    const BinOf binOf(minimum, width, bins);
    // Amplitude j of the rising order; the bin never falls along it.
    auto at = [&](std::size_t j) { return amplitudes[static_cast<std::size_t>(order[n - 1 - j])]; };
    std::fill(histogram, histogram + bins, 0);
    for (std::size_t from = 0; from < n;) {
        // The end of the run of `from`'s bin: steps that double until one leaves the bin, then
        // halving between the last inside and the first outside.
        const int bin = binOf(at(from));
        std::size_t inside = from, outside = from + 1;
        for (std::size_t step = 1; outside < n && binOf(at(outside)) == bin; step *= 2) {
            inside = outside;
            outside = std::min(n, from + 2 * step);
        }
        // Selects rather than branches: which half holds the end is no pattern a predictor learns.
        while (outside - inside > 1) {
            const std::size_t middle = inside + (outside - inside) / 2;
            const bool within = binOf(at(middle)) == bin;
            inside = within ? middle : inside;
            outside = within ? outside : middle;
        }
        histogram[bin] += static_cast<std::int32_t>(outside - from);
        from = outside;
    }
}

}  // namespace zembrol::spectral::detail
