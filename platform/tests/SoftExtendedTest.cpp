// The integer emulation of the extended format against the x87 itself, operation by operation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/SoftExtended.hpp"
#include "platform/tests/support/OperandStream.hpp"
#include "platform/tests/support/X87.hpp"

#if defined(__x86_64__) || defined(__i386__)
namespace {

using zembrol::SoftExtended;
using namespace zembrol::testing;

// Reports the first few mismatches of one operation with both operands and both results in hex.
class Mismatches {
public:
    explicit Mismatches(const char* name) : FName(name) {}
    void Check(SoftExtended a, SoftExtended b, SoftExtended got, long double expected) {
        const SoftExtended want = FromX87(expected);
        if (SameBits(got, want)) return;
        if (++FCount <= 5)
            ADD_FAILURE() << FName << "(" << Hex(a) << ", " << Hex(b) << "): " << Hex(got) << ", the x87 "
                          << Hex(want);
    }
    ~Mismatches() { EXPECT_EQ(FCount, 0) << FName; }

private:
    const char* FName;
    long FCount = 0;
};

void CompareAll(SoftExtended a, SoftExtended b, Mismatches* m) {
    const long double x = ToX87(a), y = ToX87(b);
    m[0].Check(a, b, a + b, Ops::Add(x, y));
    m[1].Check(a, b, a - b, Ops::Sub(x, y));
    m[2].Check(a, b, a * b, Ops::Mul(x, y));
    m[3].Check(a, b, a / b, Ops::Div(x, y));
    m[4].Check(a, a, Sqrt(a), Ops::Root(x));
    volatile long double vx = x;
    const double want = static_cast<double>(vx), got = static_cast<double>(a);
    if (DoubleBits(got) != DoubleBits(want))
        ADD_FAILURE() << "double(" << Hex(a) << "): " << got << ", the x87 " << want;
    EXPECT_EQ(a == b, x == y);
    EXPECT_EQ(a < b, x < y);
    EXPECT_EQ(a <= b, x <= y);
    EXPECT_EQ(a > b, x > y);
    EXPECT_EQ(a >= b, x >= y);
}

TEST(SoftExtendedTest, TargetedOperandsGiveTheX87Bits) {
    constexpr std::uint64_t top = 1ull << 63;
    const std::vector<SoftExtended> values = {
        SoftExtended(0.0),
        SoftExtended(-0.0),
        SoftExtended(1.0),
        SoftExtended(-1.0),
        SoftExtended(3.0),
        SoftExtended(0.1),
        SoftExtended(1e308),
        SoftExtended(-1e-308),
        SoftExtended(4.9e-324),
        SoftExtended::FromBits(false, 0x7FFF, top),                             // +inf
        SoftExtended::FromBits(true, 0x7FFF, top),                              // -inf
        SoftExtended::FromBits(false, 0x7FFF, top | (1ull << 62)),              // quiet NaN
        SoftExtended::FromBits(true, 0x7FFF, top | 5),                          // signalling NaN
        SoftExtended::FromBits(false, 0x7FFE, ~0ull),                           // the largest finite
        SoftExtended::FromBits(false, 1, top),                                  // the smallest normal
        SoftExtended::FromBits(false, 0, 1),                                    // the smallest denormal
        SoftExtended::FromBits(true, 0, top >> 1),                              // a denormal
        SoftExtended::FromBits(false, 16383, ~0ull),                            // just below 2
        SoftExtended::FromBits(false, 16383, top | 1),                          // just above 1
        SoftExtended::FromBits(false, 16383 - 64, top),                         // half an ulp of 1
        SoftExtended::FromBits(false, 16383 - 64, top | 1),                     // a hair above it
        SoftExtended::FromBits(false, 16383 + 64, top | (1ull << 11) | 0x400),  // a double tie
    };
    Mismatches m[] = {Mismatches("add"), Mismatches("sub"), Mismatches("mul"), Mismatches("div"),
                      Mismatches("sqrt")};
    for (SoftExtended a : values)
        for (SoftExtended b : values) CompareAll(a, b, m);
}

TEST(SoftExtendedTest, RandomOperandsGiveTheX87Bits) {
    // The full sweep of 10^9 pairs is the benchmark's job (soft_extended_sweep); this is its sample.
    zembrol::testing::OperandStream stream(20270105);
    Mismatches m[] = {Mismatches("add"), Mismatches("sub"), Mismatches("mul"), Mismatches("div"),
                      Mismatches("sqrt")};
    for (int i = 0; i < 2'000'000; ++i) {
        const SoftExtended a = stream.Next(), b = stream.Next();
        CompareAll(a, b, m);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(SoftExtendedTest, IntegersAndTruncationMatchTheX87) {
    const std::int64_t values[] = {
        0, 1, -1, 7, -7, 1ll << 53, (1ll << 53) + 1, INT64_MAX, INT64_MIN, 123456789012345};
    for (std::int64_t v : values) {
        volatile long double x = static_cast<long double>(v);
        EXPECT_TRUE(SameBits(SoftExtended::FromInt(v), FromX87(x))) << v;
        EXPECT_EQ(SoftExtended::FromInt(v).Trunc(), v);
    }
    const double cuts[] = {2.5, -2.5, 0.999, -0.999, 1e18, -1e18};
    for (double d : cuts) EXPECT_EQ(SoftExtended(d).Trunc(), static_cast<std::int64_t>(d)) << d;
    // Out of range the x87's fistp stores its "integer indefinite", the most negative value.
    EXPECT_EQ(SoftExtended(9.3e18).Trunc(), INT64_MIN);
    EXPECT_EQ(SoftExtended::FromBits(false, 0x7FFF, 3ull << 62).Trunc(), INT64_MIN);
}

}  // namespace
#endif
