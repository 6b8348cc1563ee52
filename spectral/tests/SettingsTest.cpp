#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>

#include "spectral/LowPassSettings.hpp"

namespace zembrol::spectral {
namespace {

// The limit the front ends check is the component's own: the most samples that fit are those whose
// spectrum is at most MaxSpectrumCount bins, and one more is refused with the bins it would need.
TEST(LowPassSettingsTest, TheMostSamplesAreThoseTheComponentSizesWithinItsLimit) {
    for (int resolution = TLowPassSettings::MinResolution - 1;
         resolution <= TLowPassSettings::MaxResolution + 1; ++resolution) {
        SCOPED_TRACE(resolution);
        const std::int64_t most = TLowPassSettings::MostSamples(resolution);
        EXPECT_LE(TLowPassFilter::SpectrumCountFor(most, resolution), TLowPassFilter::MaxSpectrumCount);
        EXPECT_GT(TLowPassFilter::SpectrumCountFor(most + 1, resolution), TLowPassFilter::MaxSpectrumCount);
        EXPECT_EQ(TLowPassSettings::TooLarge(most, resolution), 0);
        EXPECT_EQ(TLowPassSettings::TooLarge(most + 1, resolution),
                  TLowPassFilter::SpectrumCountFor(most + 1, resolution));
    }
    EXPECT_EQ(TLowPassSettings::TooLarge(0, 10), 0);
}

// The ranges are those the setters keep, and the names are distinct and cover every value.
TEST(LowPassSettingsTest, TheRangesAreThoseTheSettersKeep) {
    TLowPassFilter f(nullptr);
    f.SetFrequencyResolution(TLowPassSettings::MinResolution);
    f.SetFrequencyResolution(TLowPassSettings::MaxResolution);
    EXPECT_EQ(f.FrequencyResolution(), TLowPassSettings::MaxResolution);
    f.SetFrequencyResolution(TLowPassSettings::MaxResolution + 1);
    EXPECT_EQ(f.FrequencyResolution(), TLowPassSettings::MaxResolution);
    f.SetBandWidth(TLowPassSettings::MaxBandWidth + 1);
    EXPECT_EQ(f.BandWidth(), TLowPassSettings::MaxBandWidth);
    f.SetBandWidth(TLowPassSettings::MinBandWidth - 1);
    EXPECT_EQ(f.BandWidth(), TLowPassSettings::MinBandWidth);
    std::set<std::string_view> names;
    std::set<int> values;
    for (const auto& [name, value] : TLowPassSettings::Modes) {
        names.insert(name);
        values.insert(value);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(values, (std::set<int>{mdNoneFiltering, mdLowPassFilter, mdSubtractionNoise}));
}

}  // namespace
}  // namespace zembrol::spectral
