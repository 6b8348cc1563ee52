// TKalmanFiltering: construction and settings, the worked series 1, 3, 2, 4, 6, 5, 7, events and their
// order, readers, settings changed during a series, re-entrant handlers, long counts, and both modes
// against a least-squares fit computed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kalman/KalmanFiltering.hpp"
#include "kalman/tests/support/KalmanProbe.hpp"

namespace zembrol::kalman {
namespace {

using ::testing::ElementsAre;
using testing::TKalmanProbe;

// Seven samples, short enough to check by hand: the line through the first two, for example, has
// value 3 and slope 2 at the second sample and predicts 5.
const std::vector<double> kSeries = {1, 3, 2, 4, 6, 5, 7};

/// Records every event as "item x", "post x" or "prio x" and checks Sender.
struct EventLog {
    std::vector<std::string> entries;
    // The handlers keep a pointer to this log and a reference to the filter, so both must stay
    // alive and in place while samples are fed. The outer lambda makes one handler per label; the
    // labels are string literals, so storing their pointers is enough.
    void Attach(TKalmanFiltering& k) {
        auto record = [this, &k](const char* what) {
            return [this, &k, what](TObject* sender, double value) {
                EXPECT_EQ(sender, &k);
                char text[64];
                // Seventeen significant digits tell any two different finite doubles apart, so
                // comparing entries as text compares the values themselves. Whole numbers stay
                // short: 8 gives "prio 8".
                std::snprintf(text, sizeof text, "%s %.17g", what, value);
                entries.emplace_back(text);
            };
        };
        k.SetOnNextItem(record("item"));
        k.SetOnNextPosterioriEstimation(record("post"));
        k.SetOnNextPrioriEstimation(record("prio"));
    }
    // Hands over the entries and leaves the log empty, so a test sees just the events since its
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(entries, {}); }
};

/// The entry EventLog makes for OnNextItem with sample x.
std::string Item(double x) {
    // A gtest Message writes doubles with 17 significant digits, which gives the same text as the
    // %.17g used in the log.
    return (::testing::Message() << "item " << x).GetString();
}

// Tests here start with a filter owned by the form and with the log attached to its three events.
// The settings are still the defaults, so a test that needs others calls Configure before its
// first sample.
class Kalman : public ::testing::Test {
protected:
    platform::TComponent form{nullptr};
    TKalmanProbe* kalman = new TKalmanProbe(&form);
    EventLog log;
    void SetUp() override { log.Attach(*kalman); }
    // The settings are only written here, no series is restarted. When one is already running, the
    // order, the mode and the window length wait for ClearFilter and the next first sample.
    void Configure(int n, TMode mode, int m) {
        kalman->SetFilterExponent(n);
        kalman->SetMode(mode);
        kalman->SetSizeTeachingSequence(m);
    }
};

TEST_F(Kalman, StartsWithItsDefaults) {
    // Built without an owner, so it does not add to the component count of the form checked below.
    TKalmanFiltering fresh(nullptr);
    EXPECT_EQ(fresh.FilterExponent(), 2);
    EXPECT_EQ(fresh.Mode(), mdRecursive);
    EXPECT_EQ(fresh.SizeTeachingSequence(), 0);
    EXPECT_FALSE(fresh.OnNextItem().Assigned());
    EXPECT_FALSE(fresh.OnNextPrioriEstimation().Assigned());
    EXPECT_FALSE(fresh.OnNextPosterioriEstimation().Assigned());
    EXPECT_EQ(form.ComponentCount(), 1);  // the probe belongs to the form
    static_assert(sizeof(TMode) == 1);
}

TEST_F(Kalman, WritersClamp) {
    // Each pair is the value written and the value that must be read back. The order is held
    // within 0 to 10.
    const std::pair<int, int> exponents[] = {{11, 10}, {-5, 0}, {INT_MAX, 10}, {INT_MIN, 0}, {0, 0}, {7, 7}};
    for (auto [in, out] : exponents) {
        kalman->SetFilterExponent(in);
        EXPECT_EQ(kalman->FilterExponent(), out) << in;
    }
    // The teaching length has a lower bound of 0 but no upper one: INT_MAX comes back unchanged,
    // so sums such as n + m must be formed in a wider type.
    const std::pair<int, int> teaching[] = {{-1, 0}, {0, 0}, {INT_MIN, 0}, {5, 5}, {INT_MAX, INT_MAX}};
    for (auto [in, out] : teaching) {
        kalman->SetSizeTeachingSequence(in);
        EXPECT_EQ(kalman->SizeTeachingSequence(), out) << in;
    }
}

//==== the worked series =========================================================
struct Step {
    // When false, the sample must fire its item event and nothing else, and the two vectors below
    // stay empty.
    bool estimate;
    std::vector<double> post, prio;  // [value, slope] (or [value]) when estimate
};
struct WorkedCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters,
    // digits or underscores.
    const char* name;
    int n;
    TMode mode;
    int m;
    // May be shorter than kSeries; the samples beyond the last step are then not fed.
    std::vector<Step> steps;  // one per sample of kSeries, from the first
};
void PrintTo(const WorkedCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter comes in through WithParamInterface because Kalman already derives from Test;
// TestWithParam would bring in a second Test base.
class WorkedSeries : public Kalman, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(WorkedSeries, GivesTheKnownEstimatesAndEvents) {
    const WorkedCase& c = GetParam();
    Configure(c.n, c.mode, c.m);
    for (std::size_t s = 0; s < c.steps.size(); ++s) {
        SCOPED_TRACE(::testing::Message() << "sample " << s + 1);
        kalman->AddInputDataItem(kSeries[s]);
        const Step& step = c.steps[s];
        // Taken before the branch, so that a sample without an estimate also starts the next step
        // with an empty log.
        const auto events = log.Take();
        if (!step.estimate) {
            EXPECT_THAT(events, ElementsAre(Item(kSeries[s])));
            continue;
        }
        // An ASSERT, since the lines below index three entries. Their order is part of the
        // contract: the corrected state first, then the prediction made from it, and the item
        // last.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].rfind("post ", 0), 0u);
        EXPECT_EQ(events[1].rfind("prio ", 0), 0u);
        EXPECT_EQ(events[2], Item(kSeries[s]));
        // Skips the five characters of "post " and parses the number. The events carry element 0
        // of the state, the value; the slope can be checked through the readers alone.
        EXPECT_NEAR(std::stod(events[0].substr(5)), step.post[0], 1e-12);
        EXPECT_NEAR(std::stod(events[1].substr(5)), step.prio[0], 1e-12);
        // Both vectors of a step are indexed by the length of post, so a step must give them the
        // same size.
        for (std::size_t j = 0; j < step.post.size(); ++j) {
            EXPECT_NEAR(kalman->GetPosterioriEstimationItem(static_cast<int>(j)), step.post[j], 1e-12) << j;
            EXPECT_NEAR(kalman->GetPrioriEstimationItem(static_cast<int>(j)), step.prio[j], 1e-12) << j;
        }
    }
}

const Step kNone{false, {}, {}};
// In the recursive cases the fit grows for n + m samples, or n + 1 if that is more, and then the
// gain is frozen. LineRecursiveTeachingThree fits four samples, giving 3.7 and 0.8 with prediction
// 4.5. Sample 6 lies 1.5 above it, and the frozen gain of 0.7 and 0.3 gives 5.55 and 1.25. A
// window holds n + m + 1 samples and reports from the sample after it first fills: LineWindowFour
// starts at sample 5 with the line through 3, 2, 4, 6, of slope 1.1 and value 5.4.
INSTANTIATE_TEST_SUITE_P(
    Examples, WorkedSeries,
    ::testing::Values(
        WorkedCase{"LineRecursiveNoTeaching",
                   1,
                   mdRecursive,
                   0,
                   {kNone, {true, {3, 2}, {5, 2}}, {true, {2, -1}, {1, -1}}, {true, {4, 2}, {6, 2}}}},
        WorkedCase{"LineRecursiveTeachingThree",
                   1,
                   mdRecursive,
                   3,
                   {kNone,
                    {true, {3, 2}, {5, 2}},
                    {true, {2.5, 0.5}, {3, 0.5}},
                    {true, {3.7, 0.8}, {4.5, 0.8}},
                    {true, {5.55, 1.25}, {6.8, 1.25}},
                    {true, {5.54, 0.71}, {6.25, 0.71}}}},
        WorkedCase{"LineWindowTwo",
                   1,
                   mdMovingaverage,
                   0,
                   {kNone, kNone, {true, {2, -1}, {1, -1}}, {true, {4, 2}, {6, 2}}}},
        WorkedCase{"LineWindowFour",
                   1,
                   mdMovingaverage,
                   2,
                   {kNone,
                    kNone,
                    kNone,
                    kNone,
                    {true, {5.4, 1.1}, {6.5, 1.1}},
                    {true, {5.9, 1.1}, {7, 1.1}},
                    {true, {6.7, 0.8}, {7.5, 0.8}}}},
        WorkedCase{"ConstantRecursiveTeachingThree",
                   0,
                   mdRecursive,
                   3,
                   {{true, {1}, {1}}, {true, {2}, {2}}, {true, {2}, {2}}, {true, {8.0 / 3}, {8.0 / 3}}}},
        WorkedCase{"ConstantRecursiveNoTeaching",
                   0,
                   mdRecursive,
                   0,
                   {{true, {1}, {1}},
                    {true, {3}, {3}},
                    {true, {2}, {2}},
                    {true, {4}, {4}},
                    {true, {6}, {6}},
                    {true, {5}, {5}},
                    {true, {7}, {7}}}},
        WorkedCase{
            "ConstantWindowThree",
            0,
            mdMovingaverage,
            2,
            {kNone, kNone, kNone, {true, {3}, {3}}, {true, {4}, {4}}, {true, {5}, {5}}, {true, {6}, {6}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call makes the prediction the current state and predicts one step further. After the four
// samples the state is 4 with slope 2 and the prediction is 6; the first call moves the state to 6
// and predicts 8, the second predicts 10. No sample is taken, so the count stays at 4.
TEST_F(Kalman, GoAlongPolynomialExtrapolatesAndFiresOnlyThePrediction) {
    Configure(1, mdRecursive, 0);
    for (double x : {1.0, 3.0, 2.0, 4.0}) kalman->AddInputDataItem(x);
    log.Take();
    kalman->GoAlongPolynomial();
    EXPECT_THAT(log.Take(), ElementsAre("prio 8"));
    EXPECT_EQ(kalman->GetPosterioriEstimationItem(0), 6);
    EXPECT_EQ(kalman->GetPosterioriEstimationItem(1), 2);
    EXPECT_EQ(kalman->GetPrioriEstimationItem(0), 8);
    EXPECT_EQ(kalman->GetPrioriEstimationItem(1), 2);
    kalman->GoAlongPolynomial();
    EXPECT_EQ(kalman->GetPrioriEstimationItem(0), 10);
    EXPECT_EQ(kalman->GetPrioriEstimationItem(1), 2);
    EXPECT_EQ(kalman->ItemCount(), 4);
}

TEST_F(Kalman, GoAlongPolynomialBeforeTheFirstSampleDoesNothing) {
    kalman->GoAlongPolynomial();
    EXPECT_TRUE(log.Take().empty());
    // The order is 2, so this range covers the valid indexes 0 to 2 and one beyond at either end.
    for (int i = -1; i <= 3; ++i) EXPECT_EQ(kalman->GetPrioriEstimationItem(i), 0);
    kalman->AddInputDataItem(5);  // the series still starts normally
    EXPECT_THAT(log.Take(), ElementsAre("item 5"));
}

// Calls the steps directly, out of their usual order. With no series started there are no matrices
// to work on, so they must return 0 and fire nothing.
TEST_F(Kalman, InternalStepsBeforeTheFirstSeriesDoNothing) {
    kalman->CalcTransientState();
    EXPECT_EQ(kalman->CalcPrioriEstimation(), 0);
    EXPECT_EQ(kalman->CalcPosterioriEstimation(), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(Kalman, ReadersGuardTheirIndexAndTheStartUp) {
    Configure(2, mdRecursive, 0);
    for (int i = -1; i <= 3; ++i) EXPECT_EQ(kalman->GetPosterioriEstimationItem(i), 0);
    kalman->AddInputDataItem(1);
    kalman->AddInputDataItem(4);
    // ItemCount = FilterExponent: readable, and still the zeros of the start-up.
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(kalman->GetPrioriEstimationItem(i), 0);
    // The third sample determines the parabola through 1, 4, 9. The state holds the value and its
    // derivatives at the newest sample: 9, 6 and 2. The prediction one step on is 9 + 6 + 2/2 =
    // 16.
    kalman->AddInputDataItem(9);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(0), 9, 1e-13);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(2), 2, 1e-13);
    EXPECT_NEAR(kalman->GetPrioriEstimationItem(0), 16, 1e-13);
    // The extreme values check that the index is compared as it stands, without arithmetic that
    // could overflow.
    for (int i : {3, -1, INT_MAX, INT_MIN}) {
        EXPECT_EQ(kalman->GetPrioriEstimationItem(i), 0);
        EXPECT_EQ(kalman->GetPosterioriEstimationItem(i), 0);
    }
}

TEST_F(Kalman, WindowReadersReturnZerosUntilTheWindowSlides) {
    Configure(1, mdMovingaverage, 2);
    for (int s = 0; s < 4; ++s) {
        kalman->AddInputDataItem(kSeries[s]);
        // From the second sample on a recursive line would already have an estimate. Here the
        // window holds 1 + 2 + 1 = 4 samples and must slide once first, so the readers still give
        // 0 after the fourth.
        if (s >= 1) {
            EXPECT_EQ(kalman->GetPosterioriEstimationItem(0), 0);
        }
    }
}

TEST_F(Kalman, ClearFilterStartsANewSeriesOfTheNewOrder) {
    Configure(1, mdRecursive, 0);
    for (double x : kSeries) kalman->AddInputDataItem(x);
    kalman->ClearFilter();
    // Written between ClearFilter and the next sample, which is when a new order is picked up. The
    // samples 0, 1, 4 give the state 4, 4, 2 and the prediction 4 + 4 + 1 = 9; any remainder of
    // the old line would spoil these values.
    kalman->SetFilterExponent(2);
    for (double t : {0.0, 1.0, 2.0}) kalman->AddInputDataItem(t * t);  // a parabola, met exactly
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(0), 4, 1e-13);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(1), 4, 1e-13);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(2), 2, 1e-13);
    EXPECT_NEAR(kalman->GetPrioriEstimationItem(0), 9, 1e-13);
}

// ClearFilter resets the count but keeps the estimates. The readers want a count of at least
// FilterExponent, and with order 0 a count of 0 satisfies that, so the old state 3 and prediction
// 5 show through.
TEST_F(Kalman, AfterClearFilterOrderZeroReadsThePreviousEstimates) {
    Configure(1, mdRecursive, 0);
    for (double x : {1.0, 3.0}) kalman->AddInputDataItem(x);
    kalman->ClearFilter();
    kalman->SetFilterExponent(0);
    EXPECT_EQ(kalman->GetPosterioriEstimationItem(0), 3);
    EXPECT_EQ(kalman->GetPrioriEstimationItem(0), 5);
    kalman->GoAlongPolynomial();  // still advances the previous series' state
    // Adding the slope 2 to 5 gives 7, which shows that the step still works with the order 1 of
    // the old series and not with the new FilterExponent of 0.
    EXPECT_EQ(kalman->GetPrioriEstimationItem(0), 7);
}

//==== settings changed during a series ==========================================
// Feeds kLong to two filters: one with its settings changed after `after` samples, one never changed.
// Until the next series both must give the same bits.
class SeriesSettings : public Kalman {
protected:
    std::vector<double> Series(std::size_t count) {
        // The generator is made anew with a fixed seed on each call, so repeated calls return the
        // same samples.
        std::mt19937_64 random(3);
        std::normal_distribution<double> noise(0, 1);
        std::vector<double> v;
        for (std::size_t i = 0; i < count; ++i) v.push_back(0.01 * i * i - i + noise(random));
        return v;
    }
    void ExpectSameEstimates(TKalmanProbe& a, TKalmanProbe& b) {
        // Eleven elements are the state of the highest order, 10. The probe reads them directly,
        // since the readers would cut them off at the changed FilterExponent.
        for (std::size_t j = 0; j < 11; ++j) {
            EXPECT_TRUE(testing::SameBits(a.PosterioriElement(j), b.PosterioriElement(j))) << j;
            EXPECT_TRUE(testing::SameBits(a.PrioriElement(j), b.PrioriElement(j))) << j;
        }
    }
};

TEST_F(SeriesSettings, OrderModeAndWindowTakeEffectAtTheNextSeries) {
    for (TMode mode : {mdRecursive, mdMovingaverage}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TKalmanProbe changed(nullptr), steady(nullptr);
        for (auto* k : {&changed, &steady}) {
            k->SetFilterExponent(3);
            k->SetMode(mode);
            k->SetSizeTeachingSequence(4);
        }
        const auto series = Series(40);
        for (std::size_t i = 0; i < series.size(); ++i) {
            // Sample index 2 falls in the start-up, as order 3 needs four samples for its first
            // estimate; index 20 falls in the steady phase.
            if (i == 2 || i == 20) {
                changed.SetFilterExponent(i == 2 ? 9 : 1);
                changed.SetMode(mode == mdRecursive ? mdMovingaverage : mdRecursive);
                // Left alone in recursive mode, where the teaching length is read on each sample
                // and the two filters would rightly part.
                if (mode == mdMovingaverage) changed.SetSizeTeachingSequence(i == 2 ? 30 : 0);
            }
            changed.AddInputDataItem(series[i]);
            steady.AddInputDataItem(series[i]);
            ExpectSameEstimates(changed, steady);
        }
        // Lowered to 1: the readers stop at the current FilterExponent...
        EXPECT_EQ(changed.GetPosterioriEstimationItem(2), 0);
        EXPECT_EQ(changed.GetPosterioriEstimationItem(1), steady.GetPosterioriEstimationItem(1));
        // ...raised beyond the series' order: the missing elements read 0.
        changed.SetFilterExponent(10);
        // The series still has order 3, so element 3 is real and element 4 is the first one it
        // lacks.
        EXPECT_EQ(changed.GetPosterioriEstimationItem(3), steady.GetPosterioriEstimationItem(3));
        EXPECT_EQ(changed.GetPosterioriEstimationItem(4), 0);
        EXPECT_EQ(changed.GetPrioriEstimationItem(10), 0);
        // The next series takes the new settings.
        changed.ClearFilter();
        changed.SetFilterExponent(0);
        changed.SetMode(mdRecursive);
        changed.SetSizeTeachingSequence(0);
        // Order 0 without teaching has a gain of 1, so the estimate is the sample itself. A
        // leftover of the old order, mode or window would give something else.
        changed.AddInputDataItem(42);
        EXPECT_EQ(changed.GetPosterioriEstimationItem(0), 42);
    }
}

TEST_F(Kalman, RecursiveTeachingLengthIsReadOnEverySample) {
    // Order 0, teaching 3: running mean 1, 2, then the gain 1/3 -> 2, 8/3. Lowered to 0 after two
    // samples, the gain freezes at 1/2: 2, then 2 + (4 - 2)/2 = 3.
    Configure(0, mdRecursive, 3);
    kalman->AddInputDataItem(1);
    kalman->AddInputDataItem(3);
    // A series started with length 0 would have a gain of 1 and read 4 after the sample 4.
    // Lowering the length midway only stops the growth, so the gain reached so far stays in use.
    kalman->SetSizeTeachingSequence(0);
    kalman->AddInputDataItem(2);
    EXPECT_EQ(kalman->GetPosterioriEstimationItem(0), 2);
    kalman->AddInputDataItem(4);
    EXPECT_EQ(kalman->GetPosterioriEstimationItem(0), 3);
    // Raised again: the normal matrix grows from the current sample on (the frozen ones are not
    // counted): WorkP 2 -> 3, gain 1/3: 3 + (6 - 3)/3 = 4.
    kalman->SetSizeTeachingSequence(10);
    kalman->AddInputDataItem(6);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(0), 4, 1e-15);
}

//==== re-entrant handlers and long counts =======================================
TEST_F(Kalman, AHandlerThatClearsTheFilterTakesTheSeriesOver) {
    Configure(1, mdRecursive, 0);
    kalman->AddInputDataItem(1);
    log.Take();
    // Replaces the log's handler for this event, so the log can still catch a prediction or an
    // item. The sample 3 brings the first estimate of the line, and the handler clears the filter
    // in the middle of that call.
    kalman->SetOnNextPosterioriEstimation([this](TObject*, double) { kalman->ClearFilter(); });
    kalman->AddInputDataItem(3);
    EXPECT_TRUE(log.Take().empty());  // neither the prediction nor the item followed
    // The interrupted call must not add its sample to the count after the handler has reset it.
    EXPECT_EQ(kalman->ItemCount(), 0);
    kalman->SetOnNextPosterioriEstimation(nullptr);
    kalman->SetFilterExponent(4);
    for (int i = 0; i < 10; ++i) kalman->AddInputDataItem(i);  // a new series of order 4
    // A straight line is also met exactly by a polynomial of order 4: value 9, slope 1. The wider
    // tolerance leaves room for the rounding of the higher order.
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(0), 9, 1e-9);
    EXPECT_NEAR(kalman->GetPosterioriEstimationItem(1), 1, 1e-9);
}

TEST_F(Kalman, AHandlerThatFeedsTheFilterTakesTheSeriesOver) {
    Configure(2, mdMovingaverage, 1);
    int depth = 0;
    kalman->SetOnNextItem([&](TObject*, double x) {
        // The feed inside the handler fires the handler again. Three levels restart the filter
        // with orders 3, 6 and 9, and the fourth call returns at once, after which the outer calls
        // unwind over a series that is no longer theirs. The storage changes size at each level,
        // so an outer call must not go on with what it held before the event.
        if (depth++ < 3) {
            kalman->ClearFilter();
            kalman->SetFilterExponent(depth * 3);
            kalman->AddInputDataItem(x + 1);
        }
    });
    for (int i = 0; i < 50; ++i) kalman->AddInputDataItem(i % 7);
    EXPECT_GT(kalman->ItemCount(), 0);
}

// A handler's exception reaches the caller and the sample stays uncounted (its correction, if one was
// made, stays in the estimates). A growing window takes the repeated sample in the same place.
TEST_F(Kalman, AThrowingHandlerLeavesTheSampleUncounted) {
    for (TMode mode : {mdRecursive, mdMovingaverage}) {
        TKalmanProbe k(nullptr);
        k.SetFilterExponent(2);
        k.SetMode(mode);
        k.SetSizeTeachingSequence(30);
        int calls = 0;
        k.SetOnNextItem([&](TObject*, double) {
            // Throws on handler calls 3, 6 and so on up to 24. Two calls in a row are never both
            // multiples of 3, so the repeated sample in the catch block goes through.
            if (++calls % 3 == 0 && calls < 25) throw std::runtime_error("handler");
        });
        for (int i = 0; i < 60; ++i) {
            try {
                k.AddInputDataItem(i);
            } catch (const std::runtime_error&) {
                // Samples 0 to i - 1 were counted before, so a count of i means the failed one was
                // left out.
                EXPECT_EQ(k.ItemCount(), i);
                k.AddInputDataItem(i);  // the same sample again, now counted
            }
        }
        EXPECT_EQ(k.ItemCount(), 60);
        EXPECT_TRUE(std::isfinite(k.GetPosterioriEstimationItem(0)));
        // The last throw comes at i = 16, while the window of 33 is still growing. Had a repeated
        // sample been stored twice, the window would no longer hold a straight line, and the value
        // 59 and slope 1 would be missed.
        if (mode == mdMovingaverage) {
            EXPECT_NEAR(k.GetPosterioriEstimationItem(0), 59, 1e-9);
            EXPECT_NEAR(k.GetPosterioriEstimationItem(1), 1, 1e-9);
        }
    }
}

TEST_F(Kalman, CountsAndTeachingLengthsDoNotWrap) {
    Configure(1, mdRecursive, INT_MAX);  // n + m beyond the 32-bit range
    for (double x : kSeries) kalman->AddInputDataItem(x);
    EXPECT_EQ(kalman->ItemCount(), 7);
    kalman->SetSizeTeachingSequence(0);
    // Written directly through the probe, since a count this high cannot be reached by feeding
    // samples. The first of the three samples brings it to the maximum and the other two must
    // leave it there.
    kalman->FItemCount = std::numeric_limits<std::int64_t>::max() - 1;
    for (int i = 0; i < 3; ++i) kalman->AddInputDataItem(8);
    EXPECT_EQ(kalman->ItemCount(), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(std::isfinite(kalman->GetPosterioriEstimationItem(0)));

    Configure(3, mdMovingaverage, INT_MAX);  // a window that never fills grows only with the samples
    kalman->ClearFilter();
    log.Take();
    // The window would be INT_MAX + 4 samples long, so its storage can't be reserved up front and
    // has to follow the samples that actually arrive.
    for (int i = 0; i < 2000; ++i) kalman->AddInputDataItem(i);
    const auto events = log.Take();
    EXPECT_EQ(events.size(), 2000u);  // items only
}

//==== a run of samples at once ===================================================

// AddInputData is that many AddInputDataItem calls, also when a handler restarts the series in the
// middle of the run or changes the settings it runs with.
TEST_F(Kalman, RunOfSamplesActsAsOneCallPerSample) {
    // Gets the same handlers and settings as the fixture's filter and is fed one sample per call,
    // to serve as the reference.
    TKalmanProbe oneByOne(nullptr);
    EventLog expected;
    expected.Attach(oneByOne);
    for (TKalmanFiltering* k :
         {static_cast<TKalmanFiltering*>(kalman), static_cast<TKalmanFiltering*>(&oneByOne)}) {
        k->SetFilterExponent(1);
        // The log's handler is fetched and wrapped, and called first, so that the entry is made
        // before the settings change. The counter lives in the closure, which gives each filter
        // its own.
        auto item = k->OnNextItem();
        k->SetOnNextItem([k, item, calls = 0](TObject* sender, double x) mutable {
            item(sender, x);
            // The fifth item ends the first series in the middle of the run, so the rest of the
            // array belongs to a new one. At the ninth item the teaching length changes while that
            // second series is running.
            if (++calls == 5) k->ClearFilter();
            if (calls == 9) k->SetSizeTeachingSequence(3);
        });
    }
    std::vector<double> xs;
    for (int i = 0; i < 20; ++i) xs.push_back(kSeries[i % kSeries.size()]);
    kalman->AddInputData(xs);
    for (double x : xs) oneByOne.AddInputDataItem(x);
    // Compares the entries with their order, so a run that gathered its events and fired them
    // later would fail.
    EXPECT_EQ(log.Take(), expected.Take());
    EXPECT_EQ(kalman->ItemCount(), oneByOne.ItemCount());
    for (int j = 0; j <= 1; ++j) {
        EXPECT_EQ(kalman->PosterioriElement(j), oneByOne.PosterioriElement(j));
        EXPECT_EQ(kalman->PrioriElement(j), oneByOne.PrioriElement(j));
    }
}

// Without handlers a frozen-gain run counts its samples in one step, still stopping at the maximum.
TEST(KalmanRun, CountStopsAtItsMaximum) {
    TKalmanProbe k(nullptr);
    k.SetFilterExponent(1);
    k.AddInputData(kSeries);
    EXPECT_EQ(k.ItemCount(), 7);
    EXPECT_EQ(k.GetPosterioriEstimationItem(0), 7);  // a value gain of 1: the sample itself
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Covers a count well below the limit, one that reaches it exactly, one that would pass it and
    // one already there.
    for (std::int64_t before : {kMax - 10, kMax - 3, kMax - 1, kMax}) {
        k.FItemCount = before;
        k.AddInputData(std::vector<double>(3, 8.0));
        // The sum is formed only when before is at most kMax - 3, so the expected value itself
        // cannot overflow.
        EXPECT_EQ(k.ItemCount(), before > kMax - 3 ? kMax : before + 3) << before;
    }
    // An empty run changes nothing.
    k.AddInputData({});
    EXPECT_EQ(k.ItemCount(), kMax);
}

// The rows of a whole run are what the readers return after each sample of the same run item by
// item, to the bit: every order, both modes, with and without handlers (the register path and the
// per-item path), special samples, a series continued, and a FilterExponent written during the series.
TEST(KalmanRun, EstimateRowsMatchTheReadersAfterEachSample) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> xs(400);
    for (std::size_t t = 0; t < xs.size(); ++t) xs[t] = std::sin(0.05 * t) * 3 + 0.2 * noise(random);
    std::vector<double> specials = xs;
    // In recursive mode a NaN stays in the state from here on, so the later rows also check how
    // NaN is carried along. The infinity at 300 arrives in the second call.
    specials[150] = std::numeric_limits<double>::quiet_NaN();
    specials[10] = -0.0;
    specials[300] = std::numeric_limits<double>::infinity();
    for (int n = 0; n <= 10; ++n) {
        for (TMode mode : {mdRecursive, mdMovingaverage}) {
            // With these lengths the start-up ends after at most 10 + 7 + 1 = 18 samples, so the
            // split at 200 falls in the steady phase.
            for (int m : {0, 1, 7}) {
                for (bool handlers : {false, true}) {
                    for (const auto* series : {&xs, &specials}) {
                        SCOPED_TRACE(::testing::Message() << "n " << n << " mode " << int(mode) << " m " << m
                                                          << " handlers " << handlers);
                        TKalmanFiltering whole(nullptr), items(nullptr);
                        EventLog wholeLog, itemsLog;
                        for (TKalmanFiltering* k : {&whole, &items}) {
                            k->SetFilterExponent(n);
                            k->SetMode(mode);
                            k->SetSizeTeachingSequence(m);
                        }
                        if (handlers) {
                            wholeLog.Attach(whole);
                            itemsLog.Attach(items);
                        }
                        const auto width = static_cast<std::size_t>(n) + 1;
                        // The filler 99 exposes a cell that was never written. The rows of the
                        // start-up must also be filled, with the zeros the readers return there.
                        std::vector<double> post(series->size() * width, 99.0), prio(post);
                        const std::span<const double> all(*series);
                        const std::size_t split = 200;  // a second call continues the series
                        // Row t starts at t * width and holds elements 0 to n. The spans are cut
                        // to exactly the rows of this call.
                        whole.AddInputData(all.first(split), std::span(post).first(split * width),
                                           std::span(prio).first(split * width));
                        // From here a row has n elements instead of n + 1, while the series itself
                        // keeps order n. For n = 0 there is nothing to lower and the width stays
                        // 1.
                        if (n > 0) whole.SetFilterExponent(n - 1);  // readers now narrower than the series
                        const std::size_t width2 = static_cast<std::size_t>(whole.FilterExponent()) + 1;
                        std::vector<double> post2((series->size() - split) * width2), prio2(post2);
                        whole.AddInputData(all.subspan(split), post2, prio2);
                        std::vector<double> expectPost, expectPrio, expectPost2, expectPrio2;
                        for (std::size_t t = 0; t < series->size(); ++t) {
                            // The change must come before the same sample as in the other filter,
                            // otherwise the two would differ in the width of their rows.
                            if (t == split && n > 0) items.SetFilterExponent(n - 1);
                            items.AddInputDataItem((*series)[t]);
                            auto& p = t < split ? expectPost : expectPost2;
                            auto& q = t < split ? expectPrio : expectPrio2;
                            for (std::size_t j = 0; j < (t < split ? width : width2); ++j) {
                                p.push_back(items.GetPosterioriEstimationItem(static_cast<int>(j)));
                                q.push_back(items.GetPrioriEstimationItem(static_cast<int>(j)));
                            }
                        }
                        // Compared as integers because NaN is unequal to itself and -0.0 equals
                        // 0.0; a comparison of doubles would reject the first and miss the second.
                        auto bits = [](const std::vector<double>& v) {
                            std::vector<std::uint64_t> b;
                            for (double x : v) b.push_back(std::bit_cast<std::uint64_t>(x));
                            return b;
                        };
                        // Drops the part behind the split, which was not handed to the filter and
                        // still holds the filler.
                        post.resize(split * width);
                        prio.resize(split * width);
                        ASSERT_EQ(bits(post), bits(expectPost));
                        ASSERT_EQ(bits(prio), bits(expectPrio));
                        ASSERT_EQ(bits(post2), bits(expectPost2));
                        ASSERT_EQ(bits(prio2), bits(expectPrio2));
                        EXPECT_EQ(wholeLog.Take(), itemsLog.Take());
                    }
                }
            }
        }
    }
}

TEST(KalmanRun, EstimateArraysTooShortAreRefusedBeforeAnySample) {
    TKalmanProbe k(nullptr);
    k.SetFilterExponent(2);
    // One element short in post and exactly enough in prio, so a check of just one of the two
    // arrays would not do.
    std::vector<double> post(20), prio(21);
    EXPECT_THROW(k.AddInputData(kSeries, post, prio), std::length_error);  // 7 x 3 = 21 needed
    // The count shows that the lengths are checked before the first sample: a refused call leaves
    // the series as it was, and the same samples can be given again.
    EXPECT_EQ(k.ItemCount(), 0);
    post.resize(21);
    k.AddInputData(kSeries, post, prio);
    EXPECT_EQ(k.ItemCount(), 7);
    // Row 6 belongs to the last sample, so its first element is what the reader returns now.
    EXPECT_EQ(post[6 * 3], k.GetPosterioriEstimationItem(0));
    k.AddInputData({}, {}, {});
    EXPECT_EQ(k.ItemCount(), 7);
}

//==== both modes against a least-squares fit computed here ======================
// State at the newest of `xs`: the order-n polynomial fitted by normal equations in long double,
// solved by Gaussian elimination with partial pivoting; `shift` moves the reference `shift` steps on.
std::vector<long double> LeastSquaresState(const std::vector<double>& xs, int n, int shift) {
    // At least n + 1 samples are needed; with fewer the normal matrix is singular and the
    // elimination divides by zero.
    const int count = static_cast<int>(xs.size());
    const int s = n + 1;
    // One row per coefficient, with the right-hand side as an extra last column, so the row
    // operations below treat both alike.
    std::vector<std::vector<long double>> a(s, std::vector<long double>(s + 1, 0));
    // Basis t^j / j! with t = position relative to the reference (newest = 0).
    auto basis = [](long double t, int j) {
        // Builds t^j / j! factor by factor. With this basis coefficient j is the j-th derivative
        // at the newest sample, which is how the filter lays out its state, so no rescaling is
        // needed before comparing.
        long double v = 1;
        for (int i = 1; i <= j; ++i) v = v * t / i;
        return v;
    };
    for (int r = 0; r < count; ++r) {
        // The newest sample gets t = 0 and the older ones negative positions: with four samples t
        // runs from -3 to 0.
        const long double t = r - (count - 1);
        for (int i = 0; i < s; ++i) {
            for (int j = 0; j < s; ++j) a[i][j] += basis(t, i) * basis(t, j);
            a[i][s] += basis(t, i) * xs[r];
        }
    }
    for (int c = 0; c < s; ++c) {
        int pivot = c;
        for (int r = c + 1; r < s; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        // Clears the column above the pivot as well as below it. Each row is then left with a
        // single unknown, and the solution is a plain division without back substitution.
        for (int r = 0; r < s; ++r)
            if (r != c) {
                const long double f = a[r][c] / a[c][c];
                // Starts at column c, since the columns before it are already zero in the pivot
                // row.
                for (int j = c; j <= s; ++j) a[r][j] -= f * a[c][j];
            }
    }
    std::vector<long double> e(s);
    for (int i = 0; i < s; ++i) e[i] = a[i][s] / a[i][i];
    // Taylor shift of the state `shift` steps on.
    std::vector<long double> shifted(s, 0);
    // Element i becomes the sum of e[j] * shift^(j-i) / (j-i)! over j from i up. The state 4, 4, 2
    // moved by 1 gives 9, 6, 2; a shift of 0 returns it unchanged.
    for (int i = 0; i < s; ++i)
        for (int j = i; j < s; ++j) shifted[i] += e[j] * basis(shift, j - i);
    return shifted;
}

struct FitCase {
    int n, m;
};
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << "n=" << c.n << " m=" << c.m;
}
// Checks the filter against a fit found by another route: the expected state comes from the
// samples themselves and not from the filter's own recursion.
class LeastSquares : public Kalman, public ::testing::WithParamInterface<FitCase> {
protected:
    std::vector<double> series;
    // Does not call the base SetUp, so no log is attached and the filter runs without handlers.
    void SetUp() override {
        // The seed depends on the case, so each case has its own noise and gives the same series
        // on each run.
        std::mt19937_64 random(GetParam().n * 100 + GetParam().m);
        std::normal_distribution<double> noise(0, 0.5);
        for (int i = 0; i < 60; ++i) series.push_back(3 - 0.2 * i + 0.004 * i * i + noise(random));
    }
    void ExpectFit(const std::vector<double>& window) {
        const int n = GetParam().n;
        // A shift of 0 gives the state at the newest sample and a shift of 1 the prediction for
        // the next one.
        const auto post = LeastSquaresState(window, n, 0);
        const auto prio = LeastSquaresState(window, n, 1);
        for (int j = 0; j <= n; ++j) {
            // Relative for large elements and absolute near zero, where a purely relative bound
            // would shrink to nothing.
            const double scale = 1e-9 * (1 + std::fabs(static_cast<double>(post[j])));
            EXPECT_NEAR(kalman->GetPosterioriEstimationItem(j), static_cast<double>(post[j]), scale) << j;
            EXPECT_NEAR(kalman->GetPrioriEstimationItem(j), static_cast<double>(prio[j]), scale) << j;
        }
    }
};

TEST_P(LeastSquares, WindowFitsTheLastSamples) {
    const auto [n, m] = GetParam();
    Configure(n, mdMovingaverage, m);
    // The longest window is 4 + 25 + 1 = 30, so the 60 samples leave 30 slides to check.
    const std::size_t window = n + m + 1;
    for (std::size_t i = 0; i < series.size(); ++i) {
        kalman->AddInputDataItem(series[i]);
        // Strictly greater: on the sample that just fills the window the readers still return 0.
        if (i + 1 > window)
            ExpectFit(std::vector<double>(series.begin() + (i + 1 - window), series.begin() + i + 1));
    }
}

TEST_P(LeastSquares, RecursiveFitsAllSamplesWhileTeaching) {
    const auto [n, m] = GetParam();
    Configure(n, mdRecursive, m);
    // Stops after n + m samples, because beyond them the gain is frozen and the estimate is no
    // longer the fit of the whole series. For n = 1 and m = 7 eight samples are fed and the last
    // seven are checked.
    for (int i = 0; i < n + m; ++i) {
        kalman->AddInputDataItem(series[i]);
        // An order n polynomial is first determined by n + 1 samples, that is at i = n.
        if (i >= n) ExpectFit(std::vector<double>(series.begin(), series.begin() + i + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, LeastSquares,
                         ::testing::Values(FitCase{0, 0}, FitCase{0, 5}, FitCase{1, 0}, FitCase{1, 7},
                                           FitCase{2, 3}, FitCase{2, 20}, FitCase{3, 10}, FitCase{4, 25}));

TEST_F(Kalman, RecursiveFixedGainOfOrderOne) {
    // With N = max(2, 1 + m) the frozen gain is [2(2N - 1) / (N(N + 1)), 6 / (N(N + 1))].
    for (int m : {0, 1, 4, 9}) {
        TKalmanProbe k(nullptr);
        k.SetFilterExponent(1);
        k.SetSizeTeachingSequence(m);
        // Twenty samples exceed the longest teaching here, N = 10, so the gain is frozen by now.
        // On a straight line the predictions are met up to rounding.
        for (int i = 0; i < 20; ++i) k.AddInputDataItem(i);  // a line: no innovation
        const double before0 = k.GetPrioriEstimationItem(0), before1 = k.GetPrioriEstimationItem(1);
        k.AddInputDataItem(before0 + 1);  // unit innovation
        // The floor of 2 is the number of samples a line needs. For m = 4, N is 5 and the gain is
        // 2 * 9 / 30 = 0.6 for the value and 6 / 30 = 0.2 for the slope; for m = 0 both are 1.
        const double big = std::max(2, 1 + m);
        // The correction adds gain times innovation to the prediction, so with an innovation of 1
        // the change in each element is the gain itself.
        EXPECT_NEAR(k.GetPosterioriEstimationItem(0) - before0, 2 * (2 * big - 1) / (big * (big + 1)), 1e-12)
            << m;
        EXPECT_NEAR(k.GetPosterioriEstimationItem(1) - before1, 6 / (big * (big + 1)), 1e-12) << m;
    }
}

}  // namespace
}  // namespace zembrol::kalman
