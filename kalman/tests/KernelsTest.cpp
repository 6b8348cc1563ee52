// The register-resident run of frozen-gain samples against the per-sample kernel it shortens: the
// same bits in the prediction and the correction after every run, for every state count, with and
// without the unit-gain shortcut, on states and samples chosen to hit signed zeros, exact
// cancellations, overflow, infinities and NaNs as well as ordinary values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kalman/detail/Kernels.hpp"
#include "kalman/tests/support/KalmanProbe.hpp"

namespace zembrol::kalman {
namespace {

using testing::SameBits;

/// Values that make the left-out zero terms matter: small integers and halves cancel exactly, the
/// zeros carry signs, the extremes overflow or are not finite.
class Values {
public:
    explicit Values(unsigned seed) : random(seed) {}
    Extended Next() {
        const int kind = std::uniform_int_distribution<int>(0, 99)(random);
        if (kind < 12) return 0.0L;
        if (kind < 24) return -0.0L;
        if (kind < 50) return std::uniform_int_distribution<int>(-4, 4)(random) * 0.5L;
        if (kind < 52) return std::numeric_limits<Extended>::infinity();
        if (kind < 54) return -std::numeric_limits<Extended>::infinity();
        if (kind < 56) return std::numeric_limits<Extended>::quiet_NaN();
        if (kind < 58) return std::numeric_limits<Extended>::max() / 2;
        if (kind < 60) return std::numeric_limits<Extended>::denorm_min();
        return std::normal_distribution<double>(0, 3)(random);
    }
    double Sample() {
        const Extended v = Next();
        return static_cast<double>(Abs(v) > Extended(1e300L) && IsFinite(v) ? Extended(1e300L) : v);
    }
    int Count() { return std::uniform_int_distribution<int>(1, 12)(random); }

private:
    std::mt19937_64 random;
};

TEST(FrozenGainRun, MatchesTheSampleBySampleKernelBitForBit) {
    for (std::size_t states = 1; states <= 11; ++states) {
        const auto& kernels = detail::kKernels[states - 1];
        for (bool unit : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "states " << states << (unit ? " unit gain" : ""));
            Values values(static_cast<unsigned>(states * 2 + unit));
            const auto run = unit ? kernels.runFrozenUnitGain : kernels.runFrozenGain;
            for (int trial = 0; trial < 3000; ++trial) {
                Extended gain[11], prio[11], post[11];
                for (std::size_t i = 0; i < states; ++i) {
                    gain[i] = values.Next();
                    prio[i] = values.Next();
                    post[i] = values.Next();
                }
                if (unit) gain[0] = 1.0L;
                Extended plainPrio[11], plainPost[11];
                std::copy(prio, prio + states, plainPrio);
                std::copy(post, post + states, plainPost);

                std::vector<double> xs(static_cast<std::size_t>(values.Count()));
                for (double& x : xs) x = values.Sample();
                run(xs.data(), xs.size(), gain, prio, post);
                for (double x : xs) kernels.correctAndPredict(x, gain, plainPrio, plainPost);

                for (std::size_t i = 0; i < states; ++i) {
                    ASSERT_TRUE(SameBits(prio[i], plainPrio[i]))
                        << "trial " << trial << " prio " << i << ": " << prio[i] << " vs " << plainPrio[i];
                    ASSERT_TRUE(SameBits(post[i], plainPost[i]))
                        << "trial " << trial << " post " << i << ": " << post[i] << " vs " << plainPost[i];
                }
            }
        }
    }
}

// The `count` windows of `xs` fitted side by side give, bit for bit, what FitWindow and PredictState
// give one window at a time.
template <typename Kernels>
void ExpectSideBySideAsOneByOne(const Kernels& kernels, std::size_t states, const std::vector<Extended>& fit,
                                const std::vector<double>& xs, std::size_t rows, std::size_t count,
                                int trial) {
    std::vector<double> postRows(count * states), prioRows(count * states);
    kernels.fitWindows(fit.data(), xs.data(), rows, count, postRows.data(), prioRows.data());
    for (std::size_t t = 0; t < count; ++t) {
        Extended post[11], prio[11];
        kernels.fitWindow(fit.data(), xs.data() + t, rows, 0, post);
        kernels.predict(post, prio);
        for (std::size_t i = 0; i < states; ++i) {
            ASSERT_TRUE(SameBits(postRows[t * states + i], static_cast<double>(post[i])))
                << "trial " << trial << " window " << t << " post " << i;
            ASSERT_TRUE(SameBits(prioRows[t * states + i], static_cast<double>(prio[i])))
                << "trial " << trial << " window " << t << " prio " << i;
        }
    }
}

// Windows fitted side by side against FitWindow and PredictState one window at a time, on coefficients
// and samples that make signed zeros and non-finite sums, for every state count and block remainder.
TEST(WindowsSideBySide, MatchTheOneWindowKernelsBitForBit) {
    for (std::size_t states = 1; states <= 11; ++states) {
        SCOPED_TRACE(::testing::Message() << "states " << states);
        const auto& kernels = detail::kKernels[states - 1];
        Values values(static_cast<unsigned>(100 + states));
        for (int trial = 0; trial < 300; ++trial) {
            const std::size_t rows = static_cast<std::size_t>(values.Count());
            const std::size_t count = static_cast<std::size_t>(values.Count());
            std::vector<Extended> fit(rows * states);
            for (Extended& g : fit) g = values.Next();
            std::vector<double> xs(rows + count - 1);
            for (double& x : xs) x = values.Sample();
            ExpectSideBySideAsOneByOne(kernels, states, fit, xs, rows, count, trial);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// The same on ordinary values, where the side-by-side kernel keeps each state as two doubles, and on
// states at the edges of that: close to 2^-958 and to the double range's ends, subnormal as doubles,
// beyond double's range, and exactly zero.
TEST(WindowsSideBySide, MatchAtTheEdgesOfTheTwoDoubleStates) {
    std::mt19937_64 random(7);
    // Powers of two that the coefficients are scaled by: 0 leaves them as they are.
    const int exponents[] = {0, 0, 0, 0, -958, -957, -1000, -1020, -1030, 1023, 1100};
    for (std::size_t states = 1; states <= 11; ++states) {
        SCOPED_TRACE(::testing::Message() << "states " << states);
        const auto& kernels = detail::kKernels[states - 1];
        for (int trial = 0; trial < 200; ++trial) {
            const std::size_t rows = std::uniform_int_distribution<std::size_t>(1, 40)(random);
            const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 30)(random);
            const int exponent = exponents[std::uniform_int_distribution<std::size_t>(0, 10)(random)];
            const bool zeros = trial % 17 == 0;  // a zero column: a state of exactly 0
            std::normal_distribution<double> normal(0, 1);
            std::vector<Extended> fit(rows * states);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t i = 0; i < states; ++i)
                    fit[r * states + i] = zeros && i == states / 2
                                              ? 0.0L
                                              : Ldexp(static_cast<Extended>(normal(random)) / 3, exponent);
            std::vector<double> xs(rows + count - 1);
            for (double& x : xs) x = normal(random);
            ExpectSideBySideAsOneByOne(kernels, states, fit, xs, rows, count, trial);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace zembrol::kalman
