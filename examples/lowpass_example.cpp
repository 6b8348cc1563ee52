// Shows TLowPassFilter on a noisy series: the three modes, the noise threshold that was applied,
// the dominant periods found, and progress reports through OnStepExecute.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"

using namespace zembrol;
using namespace zembrol::spectral;

int main() {
    // Two waves (periods 64 and 16 samples) and a deterministic pseudo-noise.
    std::vector<double> clean, noisy;
    unsigned state = 12345;
    for (int t = 0; t < 512; ++t) {
        const double x =
            2.0 * std::sin(2 * std::numbers::pi * t / 64) + 0.7 * std::sin(2 * std::numbers::pi * t / 16);
        state = state * 1103515245u + 12345u;
        const double noise = (static_cast<double>(state >> 8 & 0xffff) / 65535.0 - 0.5) * 1.5;
        clean.push_back(x);
        noisy.push_back(x + noise);
    }

    platform::TComponent form(nullptr);
    auto* filter = new TLowPassFilter(&form);  // the form destroys it
    // A user interface would move a progress bar here; Percent climbs from 0 to at most 99.
    int reports = 0;
    double lastPercent = 0;
    filter->SetOnStepExecute([&](platform::TObject*, double percent) {
        ++reports;
        lastPercent = percent;
    });
    filter->SetBandWidth(0.2);  // lowpass mode: keep periods of 2 / 0.2 = 10 samples and longer

    const struct {
        TMode mode;
        const char* name;
    } modes[] = {{mdNoneFiltering, "none"}, {mdLowPassFilter, "lowpass"}, {mdSubtractionNoise, "noise"}};
    for (const auto& m : modes) {
        filter->ClearArray();
        filter->SetMode(m.mode);
        for (double x : noisy) filter->AddInputDataItem(x);
        reports = 0;
        filter->Execute();

        double error = 0;
        for (int i = 0; i < filter->SampleCount(); ++i)
            error += std::pow(filter->GetOutputDataItem(i) - clean[i], 2);
        std::printf("%-8s RMS error %.3f, %d spectrum bins", m.name, std::sqrt(error / filter->SampleCount()),
                    filter->SpectrumCount());
        if (m.mode == mdSubtractionNoise) std::printf(", noise threshold %.2f", filter->NoiseThreshold());
        std::printf("\n         %d progress reports, the last at %.1f%%; strongest periods:", reports,
                    lastPercent);
        for (int i = 0; i < filter->HostHarmonicCount() && i < 4; ++i)
            std::printf(" %.1f", filter->GetHostHarmonicItem(i));
        std::printf("\n");
    }
    return 0;
}
