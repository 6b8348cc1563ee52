// The published properties of TLowPassFilter, in published order: the table behind its form files,
// the designer's property list and the command line's options.
#include "platform/Properties.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::spectral {

// Builds the class description of TLowPassFilter on the first call and hands the same object to
// every later caller. Each entry pairs a published name with member pointers: getter and setter
// for properties and events, a getter alone for the counts, plus a name list for the enumerated
// settings. Function-local statics are initialised once even when threads race to the first call.
const platform::ClassInfo& TLowPassFilter::Info() {
    // Both name lists come before info, so they are built earlier and destroyed later than the
    // entries that receive them.
    static const std::vector<std::string> kModeNames = {"mdNoneFiltering", "mdLowPassFilter",
                                                        "mdSubtractionNoise"};
    static const std::vector<std::string> kDegreeNames = {"edSmall", "edMedium", "edLarge"};
    using T = TLowPassFilter;
    // The strings are independent of the members: renaming a method leaves the published name
    // unchanged.
    static const platform::ClassInfo info =
        platform::ClassInfo::Of<T>("TLowPassFilter")
            .Property("Mode", &T::Mode, &T::SetMode, kModeNames)
            .ReadOnly("HostHarmonicCount", &T::HostHarmonicCount)
            .Property("BandWidth", &T::BandWidth, &T::SetBandWidth)
            .Property("FrequencyResolution", &T::FrequencyResolution, &T::SetFrequencyResolution)
            .Property("SuppressionDegree", &T::SuppressionDegree, &T::SetSuppressionDegree, kDegreeNames)
            .Property("SubstractionNoiseDegree", &T::SubstractionNoiseDegree, &T::SetSubstractionNoiseDegree,
                      kDegreeNames)
            .Property("Overshoot", &T::Overshoot, &T::SetOvershoot)
            .ReadOnly("SampleCount", &T::SampleCount)
            .ReadOnly("SpectrumCount", &T::SpectrumCount)
            .ReadOnly("HistogramCount", &T::HistogramCount)
            .Event("BeforeExecute", &T::BeforeExecute, &T::SetBeforeExecute)
            .Event("AfterExecute", &T::AfterExecute, &T::SetAfterExecute)
            .Event("OnDeleteOvershoot", &T::OnDeleteOvershoot, &T::SetOnDeleteOvershoot)
            .Event("OnStepExecute", &T::OnStepExecute, &T::SetOnStepExecute);
    return info;
}

}  // namespace zembrol::spectral
