// Runs of samples given to AddInputData at once against the plain transcription fed one sample at a
// time: the estimates recorded for every sample, the readers and the full-precision state after every
// run, to the bit. Long runs cover the windows fitted in parallel blocks (each block's first windows
// reaching back into the ring, the ring wrapping), the frozen-gain runs that record, and the paths a
// run falls back to (handlers, an order written during the series).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <vector>

#include "kalman/reference/KalmanTranscription.hpp"
#include "kalman/tests/support/KalmanProbe.hpp"

namespace zembrol::kalman {
namespace {

using testing::SameBits;
using testing::SameMatrix;
using testing::TKalmanProbe;
using testing::TKalmanTranscription;
using testing::ToGrowable;

struct RunCase {
    int n;
    TMode mode;
    int m;
    std::vector<int> runs;  // lengths of the successive AddInputData calls
    bool specials = false;  // NaN, infinities, signed zeros and huge samples among the ordinary ones
    bool handlers = false;  // an OnNextItem handler: every run takes the sample-by-sample path
    int orderWritten = -1;  // FilterExponent written after the first run (the series keeps its own)
    bool recorded = true;   // AddInputData with estimates, or without
};
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << "n=" << c.n << " mode=" << int(c.mode) << " m=" << c.m << " runs=" << c.runs.size()
        << (c.specials ? " specials" : "") << (c.handlers ? " handlers" : "") << " written=" << c.orderWritten
        << (c.recorded ? " recorded" : "");
}

class SampleRuns : public ::testing::TestWithParam<RunCase> {};

class Samples {
public:
    Samples(unsigned seed, bool specials) : random(seed), specials(specials) {}
    double Next() {
        const int kind = std::uniform_int_distribution<int>(0, 199)(random);
        ++t;
        if (specials) {
            if (kind == 0) return std::numeric_limits<double>::quiet_NaN();
            if (kind == 1) return std::numeric_limits<double>::infinity();
            if (kind == 2) return -std::numeric_limits<double>::infinity();
            if (kind == 3) return 1e300;
            if (kind < 10) return -0.0;
            if (kind < 20) return 0.0;
        }
        if (kind < 30) return std::round(noise(random) * 4);  // exact cancellations
        return std::sin(0.01 * t) * 100 + 0.001 * t * t + noise(random);
    }

private:
    std::mt19937_64 random;
    std::normal_distribution<double> noise{0, 1};
    bool specials;
    double t = 0;
};

TEST_P(SampleRuns, MatchTheTranscriptionSampleBySample) {
    const RunCase& c = GetParam();
    platform::TComponent form(nullptr);
    auto* fast = new TKalmanProbe(&form);
    TKalmanTranscription plain;
    fast->SetFilterExponent(c.n);
    fast->SetMode(c.mode);
    fast->SetSizeTeachingSequence(c.m);
    plain.SetFilterExponent(c.n);
    plain.SetMode(c.mode);
    plain.SetSizeTeachingSequence(c.m);
    int fastItems = 0, plainItems = 0;
    if (c.handlers) {
        fast->SetOnNextItem([&](TObject*, double) { ++fastItems; });
        plain.OnNextItem = [&](TObject*, double) { ++plainItems; };
    }
    Samples samples(static_cast<unsigned>(c.n * 100 + c.m + c.runs.size()), c.specials);

    for (std::size_t run = 0; run < c.runs.size(); ++run) {
        SCOPED_TRACE(::testing::Message() << "run " << run << " of " << c.runs[run] << " samples");
        if (run == 1 && c.orderWritten >= 0) {
            fast->SetFilterExponent(c.orderWritten);
            plain.SetFilterExponent(c.orderWritten);
        }
        std::vector<double> xs(static_cast<std::size_t>(c.runs[run]));
        for (double& x : xs) x = samples.Next();
        const int order = fast->FilterExponent();
        const std::size_t width = static_cast<std::size_t>(order) + 1;
        std::vector<double> postRows(xs.size() * width, 12345.0), prioRows(postRows);
        if (c.recorded)
            fast->AddInputData(xs, postRows, prioRows);
        else
            fast->AddInputData(xs);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            plain.AddInputDataItem(xs[i]);
            if (!c.recorded) continue;
            for (int j = 0; j <= order; ++j) {
                const double post = postRows[i * width + static_cast<std::size_t>(j)];
                const double prio = prioRows[i * width + static_cast<std::size_t>(j)];
                ASSERT_TRUE(SameBits(post, plain.GetPosterioriEstimationItem(j)))
                    << "sample " << i << " post" << j << ": " << post << " vs "
                    << plain.GetPosterioriEstimationItem(j);
                ASSERT_TRUE(SameBits(prio, plain.GetPrioriEstimationItem(j)))
                    << "sample " << i << " prio" << j << ": " << prio << " vs "
                    << plain.GetPrioriEstimationItem(j);
            }
        }
        ASSERT_EQ(fast->ItemCount(), plain.ItemCount);
        ASSERT_EQ(fastItems, plainItems);
        for (int j = -1; j <= 11; ++j) {
            ASSERT_TRUE(SameBits(fast->GetPosterioriEstimationItem(j), plain.GetPosterioriEstimationItem(j)))
                << j;
            ASSERT_TRUE(SameBits(fast->GetPrioriEstimationItem(j), plain.GetPrioriEstimationItem(j))) << j;
        }
        ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPosterioriEstimation), plain.PosterioriEstimation));
        ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPrioriEstimation), plain.PrioriEstimation));
        // The ring, seen from the next sample's side: one more sample each, then GoAlongPolynomial.
        if (run % 3 == 2) {
            const double x = samples.Next();
            fast->AddInputDataItem(x);
            plain.AddInputDataItem(x);
            fast->GoAlongPolynomial();
            plain.GoAlongPolynomial();
            ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPosterioriEstimation), plain.PosterioriEstimation));
            ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPrioriEstimation), plain.PrioriEstimation));
        }
    }
}

std::vector<RunCase> Cases() {
    // Runs shorter than the window, exactly the window, and long enough for many parallel blocks.
    const std::vector<int> mixed = {0, 1, 3, 40, 7, 2500, 1, 999, 1000, 3001, 0, 5};
    std::vector<RunCase> cases;
    for (int n : {0, 1, 2, 5, 10}) {
        cases.push_back({n, mdMovingaverage, 0, mixed});
        cases.push_back({n, mdMovingaverage, 9, mixed});
        cases.push_back({n, mdMovingaverage, 90, mixed, true});
        cases.push_back({n, mdRecursive, 0, mixed, true});
        cases.push_back({n, mdRecursive, 30, mixed});
    }
    cases.push_back({2, mdMovingaverage, 997, {5, 1500, 2500, 1, 999}});           // W = 1000
    cases.push_back({10, mdMovingaverage, 989, {1100, 1500}, true});               // W = 1000
    cases.push_back({3, mdMovingaverage, 20, {5000, 30, 4000}, false, true});      // handlers
    cases.push_back({3, mdMovingaverage, 20, {100, 3000, 200}, false, false, 5});  // order raised
    cases.push_back({6, mdMovingaverage, 20, {100, 3000, 200}, false, false, 1});  // order lowered
    cases.push_back({4, mdRecursive, 3, {100, 3000, 200}, false, false, 7});
    cases.push_back({4, mdRecursive, 3, {100, 3000, 200}, true, true});
    cases.push_back({2, mdMovingaverage, 40, mixed, true, false, -1, false});  // without estimates
    cases.push_back({9, mdRecursive, 40, mixed, true, false, -1, false});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Cases, SampleRuns, ::testing::ValuesIn(Cases()));

}  // namespace
}  // namespace zembrol::kalman
