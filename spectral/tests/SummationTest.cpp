// The running sum against its plain transcription, bit for bit: on series of every scale, and on
// steps built to fall next to the midpoints where rounding to extended first and then to double
// gives another double than rounding once.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/Extended.hpp"
#include "spectral/detail/Summation.hpp"

namespace zembrol::spectral::testing {
namespace {

double PlainSum(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum = static_cast<double>(static_cast<Extended>(sum) + v);
    return sum;
}

void ExpectSameSum(const std::vector<double>& x, const char* what) {
    const double fast = detail::SumInOrder(x.data(), x.size()), plain = PlainSum(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(plain))
        << what << ": " << fast << " against " << plain << " over " << x.size() << " values";
}

TEST(SummationTest, RandomSeriesOfEveryScale) {
    std::mt19937_64 random(23);
    std::normal_distribution<double> normal;
    for (int round = 0; round < 400; ++round) {
        std::vector<double> x(1 + random() % 300);
        const int spread = static_cast<int>(random() % 60);
        for (double& v : x)
            v = std::ldexp(normal(random), static_cast<int>(random() % (spread + 1)) - spread / 2);
        ExpectSameSum(x, "random");
    }
}

// Pairs a, b with b about half an ulp of a off the midpoint by a 2^-j part of the half-gap, for j
// around the 11 extra bits of extended precision, on both sides and in both directions, at and
// next to powers of two; the classic case is 1 + (2^-53 + 2^-80), which rounds to 1 through
// extended and to 1 + 2^-52 at once.
TEST(SummationTest, StepsNextToTheMidpoints) {
    ExpectSameSum({1.0, 0x1.0000002p-53}, "1 + 2^-53 + 2^-80");
    ExpectSameSum({1.0, -0x1.0000002p-54}, "1 - 2^-54 - 2^-81");
    // Ties of the double addition, above and below a power of two, and one after another.
    ExpectSameSum({1.0, 0x1p-53}, "1 + 2^-53");
    ExpectSameSum({1.0, -0x1p-54}, "1 - 2^-54");
    ExpectSameSum({0x1.0000000000001p0, 0x1p-53, 0x1p-53, -0x1p-54, 0x1.8p-53}, "a run of ties");
    std::mt19937_64 random(29);
    for (int round = 0; round < 200000; ++round) {
        const int exponent = static_cast<int>(random() % 200) - 100;
        double a = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, exponent);
        if (round % 7 == 0) a = std::ldexp(1.0, exponent);  // a power of two: the gaps differ below and above
        if (random() % 2) a = -a;
        const double ulp = std::ldexp(1.0, exponent - 52);
        const int j = 5 + static_cast<int>(random() % 20);
        const double off = std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() % 5) - 2), -j);
        double b = ulp * (0.5 + off) * (random() % 3 == 0 ? 0.5 : 1.0);
        if (random() % 2) b = -b;
        ExpectSameSum({a, b}, "midpoint pair");
        ExpectSameSum({0.0, a, b, -b, b}, "midpoint run");
    }
}

TEST(SummationTest, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const double max = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<std::vector<double>> cases = {{},
                                                    {-0.0},
                                                    {-0.0, -0.0},
                                                    {1.0, -1.0},
                                                    {inf, 1.0},
                                                    {inf, -inf},
                                                    {nan, 1.0},
                                                    {1.0, nan},
                                                    {max, max},
                                                    {max, -max, 1.0},
                                                    {tiny, tiny, -tiny},
                                                    {0x1p-1022, -tiny},
                                                    {max, 0x1.fffffffffffffp970},
                                                    {0x1p1020, 0x1p1020, -0x1p1021}};
    for (const auto& x : cases) ExpectSameSum(x, "special");
}

}  // namespace
}  // namespace zembrol::spectral::testing
