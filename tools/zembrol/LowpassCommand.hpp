#pragma once
/// `zembrol lowpass [FILE]`: cleans a series with TLowPassFilter. Each option is one property of
/// the filter, with the property's default.
#include <string>

#include "Command.hpp"
#include "StoredComponent.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::cli {

struct LowpassOptions {
    std::string input = "-";
    spectral::TMode mode = spectral::mdSubtractionNoise;
    double bandWidth = 0.1;
    int frequencyResolution = 2;
    bool overshoot = true;
    spectral::TEnumDegree suppressionDegree = spectral::edMedium;
    spectral::TEnumDegree noiseDegree = spectral::edMedium;
    bool json = false;
    bool progress = false;
    bool time = false;
    int repeat = 1;
    StoredComponentOptions stored;  // --form FILE --component NAME
};

CLI::App* SetupLowpass(CLI::App& parent, LowpassOptions& options);
int RunLowpass(const LowpassOptions& options);

/// Sets the filter's properties from the options.
void ApplyLowpassOptions(const LowpassOptions& options, spectral::TLowPassFilter& filter);

}  // namespace zembrol::cli
