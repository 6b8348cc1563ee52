#pragma once
/// The exact arithmetic of a run alone, which no other saving can go below: the forward passes of
/// the real padded series, the reordering with the amplitudes, the inverse passes and the
/// reordering with the scaling, on arrays of one size (the twiddle table built beforehand).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "spectral/detail/BitReverse.hpp"
#include "spectral/detail/Transform.hpp"

namespace zembrol::spectral::bench {

class TExactArithmetic {
public:
    explicit TExactArithmetic(std::size_t bins)
        : FTable(detail::TwiddleTable::For(bins)),
          FBits(std::countr_zero(bins)),
          FRe(bins),
          FIm(bins),
          FAmplitude(bins) {}

    /// The series, zero-padded, as the real part; a zero imaginary part.
    void Load(std::span<const double> series) {
        FSamples = std::min(series.size(), FRe.size());
        std::fill(std::copy_n(series.begin(), FSamples, FRe.begin()), FRe.end(), 0.0);
        std::fill(FIm.begin(), FIm.end(), 0.0);
    }

    void Run() {
        const std::size_t n = FRe.size();
        detail::RunRealForwardPasses(FRe.data(), FIm.data(), n, *FTable, FSamples);
        detail::BitReverseAmplitudes(FRe.data(), FIm.data(), FAmplitude.data(), n, FBits);
        detail::RunPassesByGroup(FRe.data(), FIm.data(), n, n, *FTable, true);
        detail::BitReverseScaled(FRe.data(), FIm.data(), n, FBits);
    }

    /// The real part after Run, as long as the series loaded.
    std::span<const double> Output() const { return std::span<const double>(FRe).first(FSamples); }

private:
    std::shared_ptr<const detail::TwiddleTable> FTable;
    int FBits;
    std::vector<double> FRe, FIm, FAmplitude;
    std::size_t FSamples = 0;
};

}  // namespace zembrol::spectral::bench
