#pragma once
/// The settings of TLowPassFilter as its front ends name and check them: the command line's options,
/// the Python module's keywords, and their tests read this one table, so that a name, a range or the
/// limit of the spectrum is stated once. The component itself clamps or ignores a value out of range
/// (see its setters); the front ends refuse one instead, naming the range given here.
#include <array>
#include <cstdint>

#include "../platform/SettingName.hpp"
#include "DvLowPassFilter.hpp"

namespace zembrol::spectral {

using platform::TSettingName;

struct TLowPassSettings {
    /// Mode: which bins are kept.
    static constexpr std::array<TSettingName<TMode>, 3> Modes{
        {{"none", mdNoneFiltering}, {"lowpass", mdLowPassFilter}, {"noise", mdSubtractionNoise}}};
    /// SuppressionDegree and SubstractionNoiseDegree.
    static constexpr std::array<TSettingName<TEnumDegree>, 3> Degrees{
        {{"small", edSmall}, {"medium", edMedium}, {"large", edLarge}}};
    /// BandWidth, a fraction of the highest frequency.
    static constexpr double MinBandWidth = 0.0, MaxBandWidth = 1.0;
    /// FrequencyResolution.
    static constexpr int MinResolution = 1, MaxResolution = 10;

    /// The spectrum bins a run of `samples` samples at `resolution` needs when that is more than
    /// TLowPassFilter::MaxSpectrumCount (the run is then refused before any work), else 0.
    static std::int64_t TooLarge(std::int64_t samples, int resolution) {
        const std::int64_t bins = TLowPassFilter::SpectrumCountFor(samples, resolution);
        return bins > TLowPassFilter::MaxSpectrumCount ? bins : 0;
    }
    /// The most samples a series may have at `resolution`.
    static constexpr std::int64_t MostSamples(int resolution) {
        const int r = resolution < MinResolution   ? MinResolution
                      : resolution > MaxResolution ? MaxResolution
                                                   : resolution;
        return TLowPassFilter::MaxSpectrumCount >> (r - 1);
    }
};

}  // namespace zembrol::spectral
