// Uses both components through the installed package only: a low-pass run and a Kalman fit whose
// results are known, so a package that links but misbehaves fails too.
#include <cmath>
#include <cstdio>
#include <zembrol/kalman/KalmanFiltering.hpp>
#include <zembrol/platform/Component.hpp>
#include <zembrol/spectral/DvLowPassFilter.hpp>

using zembrol::platform::TComponent;
namespace spectral = zembrol::spectral;
namespace kalman = zembrol::kalman;

namespace {

int failures = 0;

void Expect(bool ok, const char* what, double got) {
    if (!ok) {
        std::printf("FAILED: %s (got %.17g)\n", what, got);
        ++failures;
    }
}

void Spectral() {
    TComponent form(nullptr);
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetMode(spectral::mdNoneFiltering);
    filter->SetOvershoot(false);
    // 256 samples of period 32: padded to 512 bins, the peak sits on bin 16, period 512 / 16.
    for (int i = 0; i < 256; ++i) filter->AddInputDataItem(std::sin(spectral::TwoPi * i / 32.0) + 0.5);
    filter->Execute();
    Expect(filter->SpectrumCount() == 512, "SpectrumCount of 256 samples", filter->SpectrumCount());
    double worst = 0.0;
    for (int i = 0; i < filter->SampleCount(); ++i)
        worst = std::fmax(worst, std::fabs(filter->GetOutputDataItem(i) - filter->GetInputDataItem(i)));
    Expect(worst < 1e-9, "mdNoneFiltering gives the series back", worst);
    Expect(filter->HostHarmonicCount() > 0 && filter->GetHostHarmonicItem(0) == 32.0,
           "strongest harmonic has period 32", filter->GetHostHarmonicItem(0));
}

void Kalman() {
    TComponent form(nullptr);
    auto* filter = new kalman::TKalmanFiltering(&form);
    filter->SetFilterExponent(1);
    filter->SetMode(kalman::mdMovingaverage);
    filter->SetSizeTeachingSequence(2);
    // A straight line is fitted exactly: value 19 and slope 2 at the last sample, 21 one step on.
    for (int i = 0; i < 10; ++i) filter->AddInputDataItem(2.0 * i + 1.0);
    Expect(std::fabs(filter->GetPosterioriEstimationItem(0) - 19.0) < 1e-9, "a-posteriori value",
           filter->GetPosterioriEstimationItem(0));
    Expect(std::fabs(filter->GetPosterioriEstimationItem(1) - 2.0) < 1e-9, "a-posteriori slope",
           filter->GetPosterioriEstimationItem(1));
    Expect(std::fabs(filter->GetPrioriEstimationItem(0) - 21.0) < 1e-9, "a-priori value",
           filter->GetPrioriEstimationItem(0));
}

}  // namespace

int main() {
    Spectral();
    Kalman();
    if (failures != 0) return 1;
    std::puts("consumer ok");
    return 0;
}
