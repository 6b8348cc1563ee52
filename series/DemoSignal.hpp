#pragma once
/// The built-in series of `zembrol demo`: a clean signal with known periods and a level step, and
/// the same with Gaussian noise and a few spikes. Generated from a fixed seed with our own
/// generator (the standard distributions differ between libraries), so every run is the same.
#include <vector>

namespace zembrol::cli {

struct DemoWave {
    double period;  // in samples
    double amplitude;
    double phase;  // radians
};

struct DemoSignal {
    int count = 0;
    std::vector<DemoWave> waves;
    int stepAt = 0;  // first sample of the raised level
    double stepHeight = 0.0;
    double noiseSigma = 0.0;
    std::vector<int> spikeAt;
    double spikeHeight = 0.0;  // alternating sign

    std::vector<double> clean;       // the signal without noise, spikes
    std::vector<double> cleanSlope;  // its exact first derivative per sample step (the step excluded)
    std::vector<double> noisy;       // what the filters get
};

DemoSignal MakeDemoSignal();

}  // namespace zembrol::cli
