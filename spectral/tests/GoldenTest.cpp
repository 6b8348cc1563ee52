// Fixed results of fixed runs, as hashes of the bits of every result array. The same values must
// come out of every build (optimised or not, sanitizers or not): extended-precision temporaries
// are explicit, so no excess precision or contraction can creep in. A change of these values is
// a change of the results, to be made on purpose only. A hash that changed is explained against
// the plain transcription: the first element of each array where the two differ, both values in hex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "spectral/reference/ReferenceLowPassFilter.hpp"
#include "spectral/tests/support/FilterProbe.hpp"
#include "tests/support/Fnv.hpp"

namespace zembrol::spectral::testing {
namespace {

using zembrol::testing::Hash;

double Sample(int i) {
    const double t = i;
    return std::sin(t / 7.0) * 10 + std::cos(t / 91.0) * 3 + ((i * 7919) % 101) / 50.0 +
           (i % 613 == 0 ? 40 : 0);
}
constexpr int kSamples = 3000;

// A series of every build alike: whole numbers and a division by a power of two, no library call
// (the C library's sin and cos above differ in the last bit between machines).
double PortableSample(int i) {
    const std::int64_t k = i;
    const std::int64_t wave =
        (k * 7919) % 1009 - 504 + ((k / 37) % 2 == 0 ? 300 : -300) + (k % 613 == 0 ? 5000 : 0);
    return static_cast<double>(wave) / 64.0;
}

std::string Hex(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    return text;
}
std::string Hex(std::int32_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(v));
    return text;
}

// Where a and b differ first, as "name[i]: 0x... here, 0x... in the transcription", or nothing.
template <typename T>
std::string WhereDifferent(const char* name, const std::vector<T>& here, const std::vector<T>& there) {
    const long i = FirstDifference(here, there);
    if (i < 0) return "";
    const auto at = static_cast<std::size_t>(i);
    if (at >= here.size() || at >= there.size())
        return std::string(name) + ": " + std::to_string(here.size()) + " elements here, " +
               std::to_string(there.size()) + " in the transcription\n";
    return std::string(name) + "[" + std::to_string(i) + "]: " + Hex(here[at]) + " here, " + Hex(there[at]) +
           " in the transcription\n";
}

// The run of HashRun on the component and on the transcription, compared array by array.
std::string WhereItChanged(TMode mode, int samples = kSamples, double (*sample)(int) = Sample) {
    FilterProbe filter;
    ReferenceLowPassFilter reference;
    filter.SetMode(mode);
    CopySettings(filter, reference);
    for (int i = 0; i < samples; ++i) {
        filter.AddInputDataItem(sample(i));
        reference.AddInputDataItem(sample(i));
    }
    filter.Execute();
    reference.Execute();
    std::string where = WhereDifferent("InputData", filter.FInputData, reference.InputData) +
                        WhereDifferent("InputSpectrum", filter.FInputSpectrum, reference.InputSpectrum) +
                        WhereDifferent("OutputSpectrum", filter.FOutputSpectrum, reference.OutputSpectrum) +
                        WhereDifferent("OutputData", filter.FOutputData, reference.OutputData) +
                        WhereDifferent("OutputIm", filter.FOutputIm, reference.OutputIm) +
                        WhereDifferent("HostHarmonics", filter.FHostHarmonics, reference.HostHarmonics) +
                        WhereDifferent("SpectrumOrder", filter.FSpectrumOrder, reference.SpectrumOrder) +
                        WhereDifferent("Histogram", filter.FHistogram, reference.Histogram);
    if (std::bit_cast<std::uint64_t>(filter.NoiseThreshold()) !=
        std::bit_cast<std::uint64_t>(reference.NoiseThreshold))
        where += "NoiseThreshold: " + Hex(filter.NoiseThreshold()) + " here, " +
                 Hex(reference.NoiseThreshold) + " in the transcription\n";
    if (where.empty()) return "every array is the transcription's: the transcription changed as well";
    return where;
}

std::uint64_t HashRun(TMode mode, int samples = kSamples, double (*sample)(int) = Sample) {
    FilterProbe filter;
    filter.SetMode(mode);
    for (int i = 0; i < samples; ++i) filter.AddInputDataItem(sample(i));
    filter.Execute();
    std::uint64_t h = zembrol::testing::kFnvOffset;
    for (const TDigits* a : {&filter.FInputData, &filter.FInputSpectrum, &filter.FOutputSpectrum,
                             &filter.FOutputData, &filter.FOutputIm, &filter.FHostHarmonics})
        for (double v : *a) h = Hash(h, std::bit_cast<std::uint64_t>(v));
    for (std::int32_t v : filter.FSpectrumOrder) h = Hash(h, static_cast<std::uint32_t>(v));
    for (std::int32_t v : filter.FHistogram) h = Hash(h, static_cast<std::uint32_t>(v));
    return Hash(h, std::bit_cast<std::uint64_t>(filter.NoiseThreshold()));
}

// The inputs of these runs come from the C library's sin and cos, which are the same on every
// x86-64 machine of this project; the portable runs below hold on every machine.
TEST(GoldenTest, ResultsAreTheSameInEveryBuild) {
    const struct {
        TMode mode;
        std::uint64_t hash;
    } runs[] = {{mdNoneFiltering, 0x48EB9770BA736A0AULL},
                {mdLowPassFilter, 0xA387EAAAEA86E2D2ULL},
                {mdSubtractionNoise, 0x7CC487A4DCB031F4ULL}};
    for (const auto& run : runs) {
        const std::uint64_t hash = HashRun(run.mode);
        EXPECT_EQ(hash, run.hash) << "mode " << static_cast<int>(run.mode) << ":\n"
                                  << (hash != run.hash ? WhereItChanged(run.mode) : "");
    }
}

// The same bits from the x87, from its emulation on x86-64 and on arm64 (where the tests run under
// qemu): the small run in every mode, and in noise subtraction runs of 2^17 bins (the quick twiddles)
// and 2^22 bins (the first run's late arrays, and twiddles from the list of exceptions).
TEST(GoldenTest, PortableResultsAreTheSameOnEveryMachine) {
    const struct {
        TMode mode;
        int samples;
        std::uint64_t hash;
    } runs[] = {{mdNoneFiltering, kSamples, 0x6D13604726D0C4C5ULL},
                {mdLowPassFilter, kSamples, 0xA762ADFD726C0128ULL},
                {mdSubtractionNoise, kSamples, 0xE2AF3FCABAA2A0F1ULL},
                {mdSubtractionNoise, 100000, 0x92DDB1F55A544497ULL},
                {mdSubtractionNoise, 2100000, 0xA9F92C0CA11B8348ULL}};
    for (const auto& run : runs) {
        const std::uint64_t hash = HashRun(run.mode, run.samples, PortableSample);
        EXPECT_EQ(hash, run.hash) << "mode " << static_cast<int>(run.mode) << ", " << run.samples
                                  << " samples:\n"
                                  << (hash != run.hash ? WhereItChanged(run.mode, run.samples, PortableSample)
                                                       : "");
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
