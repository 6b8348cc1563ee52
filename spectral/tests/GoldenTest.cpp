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

namespace zembrol::spectral::testing {
namespace {

std::uint64_t Hash(std::uint64_t h, std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        h ^= (word >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ULL;  // FNV-1a
    }
    return h;
}

double Sample(int i) {
    const double t = i;
    return std::sin(t / 7.0) * 10 + std::cos(t / 91.0) * 3 + ((i * 7919) % 101) / 50.0 +
           (i % 613 == 0 ? 40 : 0);
}
constexpr int kSamples = 3000;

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
std::string WhereItChanged(TMode mode) {
    FilterProbe filter;
    ReferenceLowPassFilter reference;
    filter.SetMode(mode);
    CopySettings(filter, reference);
    for (int i = 0; i < kSamples; ++i) {
        filter.AddInputDataItem(Sample(i));
        reference.AddInputDataItem(Sample(i));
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

std::uint64_t HashRun(TMode mode) {
    FilterProbe filter;
    filter.SetMode(mode);
    for (int i = 0; i < kSamples; ++i) filter.AddInputDataItem(Sample(i));
    filter.Execute();
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const TDigits* a : {&filter.FInputData, &filter.FInputSpectrum, &filter.FOutputSpectrum,
                             &filter.FOutputData, &filter.FOutputIm, &filter.FHostHarmonics})
        for (double v : *a) h = Hash(h, std::bit_cast<std::uint64_t>(v));
    for (std::int32_t v : filter.FSpectrumOrder) h = Hash(h, static_cast<std::uint32_t>(v));
    for (std::int32_t v : filter.FHistogram) h = Hash(h, static_cast<std::uint32_t>(v));
    return Hash(h, std::bit_cast<std::uint64_t>(filter.NoiseThreshold()));
}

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

}  // namespace
}  // namespace zembrol::spectral::testing
