// TKalmanFiltering against the plain transcription of its algorithm: the same operations on both, and
// after each one the same events, the same reader results and the same estimates to the last bit, for
// every order, both modes, several teaching lengths, with predictions, restarts, settings changed
// during a series and runs of samples given at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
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

// One handler call as Recorder saw it. Equality goes by bits, so a NaN matches the same NaN and
// 0.0 differs from -0.0, which == on doubles would get the other way round.
struct Event {
    char kind;
    double value;
    bool operator==(const Event& o) const { return kind == o.kind && SameBits(value, o.value); }
};

struct Options {
    int n;
    TMode mode;
    int m;
    int operations;
    double settingChanges;  // chance per operation of a settings write during the series
    double restarts;        // chance per operation of ClearFilter (with new settings)
    bool specials;          // samples may be NaN, infinities, huge or subnormal
    unsigned seed;
    int handlers = 3;       // events handled: 0 none, 1 OnNextItem, 2 and OnNextPrioriEstimation, 3 all
    double batches = 0.05;  // chance per operation of a run of samples given to AddInputData at once
};

// Puts the filter and the transcription through one random sequence of operations. Every sample
// and setting is drawn once and handed to both, so a difference can only come from the filters;
// the seed in the options makes a failing sequence repeatable.
class Twins {
public:
    explicit Twins(const Options& o) : options(o), random(o.seed) {
        // The filter takes other paths when nobody handles the estimation events: cover them all.
        if (o.handlers >= 1) {
            fast->SetOnNextItem(Recorder('i', fastEvents));
            plain.OnNextItem = Recorder('i', plainEvents);
        }
        if (o.handlers >= 2) {
            fast->SetOnNextPrioriEstimation(Recorder('r', fastEvents));
            plain.OnNextPrioriEstimation = Recorder('r', plainEvents);
        }
        if (o.handlers >= 3) {
            fast->SetOnNextPosterioriEstimation(Recorder('o', fastEvents));
            plain.OnNextPosterioriEstimation = Recorder('o', plainEvents);
        }
        Write(o.n, o.mode, o.m);
    }

    void Run() {
        std::uniform_real_distribution<double> chance(0, 1);
        for (int op = 0; op < options.operations; ++op) {
            SCOPED_TRACE(::testing::Message() << "operation " << op);
            const double roll = chance(random);
            // A single roll picks the operation by stacked thresholds. With restarts 0.01 and
            // settingChanges 0.02, a roll below 0.01 restarts, below 0.03 writes a setting, below
            // 0.06 calls GoAlongPolynomial, and the rest feeds samples.
            if (roll < options.restarts) {
                fast->ClearFilter();
                plain.ClearFilter();
                WriteRandom();
            } else if (roll < options.restarts + options.settingChanges) {
                WriteRandom();
            } else if (roll < options.restarts + options.settingChanges + 0.03) {
                fast->GoAlongPolynomial();
                plain.GoAlongPolynomial();
            } else {
                // Read before feeding, because the first sample already raises ItemCount.
                const bool starts = plain.ItemCount == 0;
                if (chance(random) < options.batches) {
                    // The length may be 0, which checks the empty run too. The whole run shares
                    // one op, so its samples differ by their random draws and not by the trend.
                    std::vector<double> xs(std::uniform_int_distribution<std::size_t>(0, 60)(random));
                    for (double& x : xs) x = Sample(op);
                    fast->AddInputData(xs);
                    for (double x : xs) plain.AddInputDataItem(x);
                } else {
                    const double x = Sample(op);
                    fast->AddInputDataItem(x);
                    plain.AddInputDataItem(x);
                }
                // An empty run leaves ItemCount at 0 and starts no series. Otherwise the settings
                // in force now are kept for Compare, since later writes may change what the
                // getters return. With n = 2 and m = 3 the window is 6.
                if (starts && plain.ItemCount != 0) {
                    seriesMode = plain.Mode();
                    seriesWindow =
                        plain.FilterExponent() + static_cast<std::int64_t>(plain.SizeTeachingSequence()) + 1;
                }
            }
            Compare();
            // A failed ASSERT in Compare returns from Compare alone, so the loop has to stop here
            // or every later operation would report the same divergence again.
            if (::testing::Test::HasFailure()) return;
        }
    }

private:
    // The handler keeps a reference to the vector, which must therefore outlive every call the
    // filter makes to it.
    static TNotifyEventNextEstimation Recorder(char kind, std::vector<Event>& events) {
        return [kind, &events](TObject*, double v) { events.push_back({kind, v}); };
    }
    void Write(int n, TMode mode, int m) {
        fast->SetFilterExponent(n);
        plain.SetFilterExponent(n);
        fast->SetMode(mode);
        plain.SetMode(mode);
        fast->SetSizeTeachingSequence(m);
        plain.SetSizeTeachingSequence(m);
    }
    // Changes one setting and writes the other two back as they are. Teaching lengths are drawn
    // from -2, so negative values reach both setters as well.
    void WriteRandom() {
        std::uniform_int_distribution<int> order(0, 10), teaching(-2, 14), which(0, 2);
        switch (which(random)) {
            case 0:
                Write(order(random), fast->Mode(), fast->SizeTeachingSequence());
                break;
            case 1:
                Write(fast->FilterExponent(), fast->Mode() == mdRecursive ? mdMovingaverage : mdRecursive,
                      fast->SizeTeachingSequence());
                break;
            default:
                Write(fast->FilterExponent(), fast->Mode(), teaching(random));
                break;
        }
    }
    // Draws k from 0 to 99 and lets it choose the kind of sample. Without specials, k from 0 to 4
    // falls through to the zeros, so 0.0 comes up in 8% of draws instead of 3%.
    double Sample(int op) {
        std::uniform_int_distribution<int> kind(0, 99);
        std::normal_distribution<double> noise(0, 1);
        const int k = kind(random);
        if (options.specials) {
            if (k == 0) return std::numeric_limits<double>::quiet_NaN();
            if (k == 1) return std::numeric_limits<double>::infinity();
            if (k == 2) return -std::numeric_limits<double>::infinity();
            if (k == 3) return 1e300 * noise(random);
            // Multiples 4 to 10 of the smallest subnormal double: op = 9 gives 4 + 2 = 6 times it.
            if (k == 4) return 4.9e-324 * (k + op % 7);
        }
        if (k < 8) return 0.0;
        if (k < 12) return -0.0;
        if (k < 20) return std::round(noise(random) * 10);
        const double t = op * 0.1;
        return scale * (std::sin(t) + 0.02 * t * t + 0.1 * noise(random));
    }

    // Runs after each operation. The event lists are emptied once they match, so each comparison
    // covers the calls of one operation, or of one whole run of samples, in order.
    void Compare() {
        ASSERT_EQ(fastEvents, plainEvents);
        fastEvents.clear();
        plainEvents.clear();
        ASSERT_EQ(fast->ItemCount(), plain.ItemCount);
        // Orders go from 0 to 10, so -1 and 11 are out of range for every order, and indices above
        // the current order are read too: both sides must answer these alike.
        for (int i = -1; i <= 11; ++i) {
            ASSERT_TRUE(SameBits(fast->GetPosterioriEstimationItem(i), plain.GetPosterioriEstimationItem(i)))
                << i;
            ASSERT_TRUE(SameBits(fast->GetPrioriEstimationItem(i), plain.GetPrioriEstimationItem(i))) << i;
        }
        ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPosterioriEstimation), plain.PosterioriEstimation));
        ASSERT_TRUE(SameMatrix(ToGrowable(fast->FPrioriEstimation), plain.PrioriEstimation));
        ASSERT_TRUE(SameMatrix(ToGrowable(fast->FTransformMatrix), plain.TransformMatrix));
        // The normal matrix and its inverse: all along in mdRecursive; in mdMovingaverage once the
        // window has slid (while it grows the filter defers them to the full window).
        if (plain.ItemCount > 0 && (seriesMode == mdRecursive || plain.ItemCount > seriesWindow)) {
            ASSERT_TRUE(SameMatrix(ToGrowable(fast->FWorkP), plain.WorkP));
            ASSERT_TRUE(SameMatrix(ToGrowable(fast->FWorkPInverse), plain.WorkPInverse));
        }
    }

    Options options;
    std::mt19937_64 random;
    double scale = 1.0;
    platform::TComponent form{nullptr};
    // Owned by form, which deletes it. form has to be declared earlier because its address is used
    // here.
    TKalmanProbe* fast = new TKalmanProbe(&form);
    TKalmanTranscription plain;
    std::vector<Event> fastEvents, plainEvents;
    TMode seriesMode = mdRecursive;
    std::int64_t seriesWindow = 0;
};

struct MatchCase {
    int n;
    TMode mode;
    int m;
};
// GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place of
// raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "n=" << c.n << " mode=" << int(c.mode) << " m=" << c.m;
}
class SteadySettings : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SteadySettings, MatchesTheTranscriptionBitForBit) {
    const auto [n, mode, m] = GetParam();
    // The handler level follows from the case: n = 3, m = 17 gives 20 % 4 = 0, no handlers. About
    // two restarts are expected in 500 operations, and each may move a setting away from the
    // case's own.
    Twins twins(
        {n, mode, m, 500, 0.0, 0.004, false, static_cast<unsigned>(n * 1000 + mode * 100 + m), (n + m) % 4});
    twins.Run();
}

std::vector<MatchCase> AllOrders() {
    std::vector<MatchCase> cases;
    for (int n = 0; n <= 10; ++n)
        for (TMode mode : {mdRecursive, mdMovingaverage})
            for (int m : {0, 1, 2, 5, 17}) cases.push_back({n, mode, m});
    return cases;
}
// Builds test names such as n3Windowm17; GoogleTest requires them to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Orders, SteadySettings, ::testing::ValuesIn(AllOrders()), [](const auto& info) {
    return (::testing::Message() << "n" << info.param.n
                                 << (info.param.mode == mdRecursive ? "Recursive" : "Window") << "m"
                                 << info.param.m)
        .GetString();
});

// Odd seeds start in mdRecursive and even ones in mdMovingaverage, while seed % 4 takes the runs
// through all four handler levels.
TEST(TranscriptionMatch, SettingsChangedDuringSeries) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Twins twins({2, seed % 2 ? mdRecursive : mdMovingaverage, 3, 1500, 0.02, 0.01, false, seed,
                     static_cast<int>(seed % 4)});
        twins.Run();
    }
}

// Orders 2, 4, 6 and 8. The restart chance of 0.02 gives about 16 fresh series in 800 operations,
// so special samples also fall at different stages of a series.
TEST(TranscriptionMatch, NonFiniteAndExtremeSamples) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Twins twins({static_cast<int>(seed) * 2, seed % 2 ? mdRecursive : mdMovingaverage, 4, 800, 0.01, 0.02,
                     true, 100 + seed, static_cast<int>(seed % 4)});
        twins.Run();
    }
}

// No restarts or setting changes, so one series runs throughout and goes far beyond its window of
// 3 + 60 + 1 = 64 samples.
TEST(TranscriptionMatch, LongWindowSlides) {
    for (TMode mode : {mdRecursive, mdMovingaverage}) {
        Twins twins({3, mode, 60, 1200, 0.0, 0.0, false, 77, mode == mdRecursive ? 0 : 3});
        twins.Run();
    }
}

}  // namespace
}  // namespace zembrol::kalman
