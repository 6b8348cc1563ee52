// The C++ side of the Python tests: runs TLowPassFilter on a series read from a file, fed item by
// item, and prints every result through the item readers as hex floats, one field per line:
//     NAME COUNT V0 V1 ...
// Usage: lowpass_readers MODE BANDWIDTH RESOLUTION OVERSHOOT SUPPRESSION NOISE_DEGREE FILE
// (enumerations and OVERSHOOT as integers; FILE holds one hex or decimal number per line). The
// line `steps` lists the percent of every OnStepExecute report.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "spectral/DvLowPassFilter.hpp"

using namespace zembrol::spectral;

namespace {

void PrintField(const char* name, int count, double (TLowPassFilter::*item)(int) const,
                const TLowPassFilter& f) {
    std::printf("%s %d", name, count);
    for (int i = 0; i < count; ++i) std::printf(" %a", (f.*item)(i));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: lowpass_readers MODE BANDWIDTH RESOLUTION OVERSHOOT SUPPRESSION NOISE FILE\n");
        return 2;
    }
    TLowPassFilter f(nullptr);
    f.SetMode(static_cast<TMode>(std::atoi(argv[1])));
    f.SetBandWidth(std::strtod(argv[2], nullptr));
    f.SetFrequencyResolution(std::atoi(argv[3]));
    f.SetOvershoot(std::atoi(argv[4]) != 0);
    f.SetSuppressionDegree(static_cast<TEnumDegree>(std::atoi(argv[5])));
    f.SetSubstractionNoiseDegree(static_cast<TEnumDegree>(std::atoi(argv[6])));
    std::ifstream in(argv[7]);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) f.AddInputDataItem(std::strtod(line.c_str(), nullptr));
    std::vector<double> steps;
    f.SetOnStepExecute([&steps](zembrol::platform::TObject*, double percent) { steps.push_back(percent); });
    f.Execute();
    std::printf("steps %zu", steps.size());
    for (double p : steps) std::printf(" %a", p);
    std::printf("\n");
    std::printf("noise_threshold 1 %a\n", f.NoiseThreshold());
    std::printf("spectrum_count 1 %d\nsample_count 1 %d\n", f.SpectrumCount(), f.SampleCount());
    PrintField("input", f.SampleCount(), &TLowPassFilter::GetInputDataItem, f);
    PrintField("output", f.SampleCount(), &TLowPassFilter::GetOutputDataItem, f);
    PrintField("input_spectrum", f.SpectrumCount(), &TLowPassFilter::GetInputSpectrumItem, f);
    PrintField("output_spectrum", f.SpectrumCount(), &TLowPassFilter::GetOutputSpectrumItem, f);
    PrintField("harmonics", f.HostHarmonicCount(), &TLowPassFilter::GetHostHarmonicItem, f);
    std::printf("histogram %d", f.HistogramCount());
    for (int i = 0; i < f.HistogramCount(); ++i) std::printf(" %d", f.GetHistogramItem(i));
    std::printf("\n");
    return 0;
}
