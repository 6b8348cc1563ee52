// Fixed results of fixed runs, as hashes of the bits of every result array. The same values must
// come out of every build (optimised or not, sanitizers or not): extended-precision temporaries
// are explicit, so no excess precision or contraction can creep in. A change of these values is
// a change of the results, to be made on purpose only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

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

std::uint64_t HashRun(TMode mode) {
    FilterProbe filter;
    filter.SetMode(mode);
    for (int i = 0; i < 3000; ++i) {
        const double t = i;
        filter.AddInputDataItem(std::sin(t / 7.0) * 10 + std::cos(t / 91.0) * 3 + ((i * 7919) % 101) / 50.0 +
                                (i % 613 == 0 ? 40 : 0));
    }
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
    EXPECT_EQ(HashRun(mdNoneFiltering), 0x48EB9770BA736A0AULL);
    EXPECT_EQ(HashRun(mdLowPassFilter), 0xA387EAAAEA86E2D2ULL);
    EXPECT_EQ(HashRun(mdSubtractionNoise), 0x7CC487A4DCB031F4ULL);
}

}  // namespace
}  // namespace zembrol::spectral::testing
