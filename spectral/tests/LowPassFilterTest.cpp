// The component as an application sees it: defaults, setters, readers, sizing, the run's events
// and the state a cancelled or refused run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "spectral/Threads.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

using platform::TObject;

void Load(TLowPassFilter& filter, const std::vector<double>& x) {
    for (double v : x) filter.AddInputDataItem(v);
}

// Twenty samples: the next power of two is 32, and the default resolution 2 doubles it to 64 bins.
const std::vector<double> kSeries = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// The series must not be empty, or this divides zero by zero. Callers compare with a tolerance,
// since the component may round its mean differently.
double Mean(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v;
    return sum / static_cast<double>(x.size());
}

TEST(LowPassFilterTest, NewComponentHasTheDefaults) {
    platform::TComponent form(nullptr);
    // The form owns the filter and destroys it at the end of the test, so there is no delete here.
    auto* filter = new TLowPassFilter(&form);
    EXPECT_EQ(filter->Owner(), &form);
    EXPECT_EQ(filter->Mode(), mdSubtractionNoise);
    EXPECT_TRUE(filter->Overshoot());
    EXPECT_EQ(filter->FrequencyResolution(), 2);
    EXPECT_EQ(filter->BandWidth(), 0.1);
    EXPECT_EQ(filter->SuppressionDegree(), edMedium);
    EXPECT_EQ(filter->SubstractionNoiseDegree(), edMedium);
    EXPECT_EQ(filter->NoiseThreshold(), 0.0);
    EXPECT_EQ(filter->SampleCount(), 0);
    EXPECT_EQ(filter->SpectrumCount(), 0);
    EXPECT_EQ(filter->HistogramCount(), 0);
    EXPECT_EQ(filter->HostHarmonicCount(), 0);
    EXPECT_FALSE(filter->BeforeExecute().Assigned());
    EXPECT_FALSE(filter->OnStepExecute().Assigned());
    // With no arrays allocated yet, index 0 is already out of range for each reader and has to
    // give 0.
    EXPECT_EQ(filter->GetInputDataItem(0), 0.0);
    EXPECT_EQ(filter->GetOutputDataItem(0), 0.0);
    EXPECT_EQ(filter->GetInputSpectrumItem(0), 0.0);
    EXPECT_EQ(filter->GetOutputSpectrumItem(0), 0.0);
    EXPECT_EQ(filter->GetHistogramItem(0), 0);
    EXPECT_EQ(filter->GetHostHarmonicItem(0), 0.0);
}

// A value to set and what the getter must return. NaN is stored as 0: it compares false with
// everything, so a clamp that just tests for too small and too large would let it through.
struct BandWidthCase {
    double value;
    double stored;
};
class SetBandWidthTest : public ::testing::TestWithParam<BandWidthCase> {};
TEST_P(SetBandWidthTest, ClampsToZeroOne) {
    TLowPassFilter filter(nullptr);
    filter.SetBandWidth(GetParam().value);
    EXPECT_EQ(filter.BandWidth(), GetParam().stored);
}
INSTANTIATE_TEST_SUITE_P(Cases, SetBandWidthTest,
                         ::testing::Values(BandWidthCase{1.5, 1.0}, BandWidthCase{-0.2, 0.0},
                                           BandWidthCase{1.0, 1.0}, BandWidthCase{0.0, 0.0},
                                           BandWidthCase{0.35, 0.35},
                                           BandWidthCase{std::numeric_limits<double>::quiet_NaN(), 0.0},
                                           BandWidthCase{std::numeric_limits<double>::infinity(), 1.0},
                                           BandWidthCase{-std::numeric_limits<double>::infinity(), 0.0}));

// Unlike the band width, a value out of range is not clamped: 11 leaves the 2 in place and does
// not become 10.
TEST(LowPassFilterTest, SetFrequencyResolutionIgnoresValuesOutsideOneToTen) {
    TLowPassFilter filter(nullptr);
    filter.SetFrequencyResolution(0);
    EXPECT_EQ(filter.FrequencyResolution(), 2);
    filter.SetFrequencyResolution(11);
    EXPECT_EQ(filter.FrequencyResolution(), 2);
    filter.SetFrequencyResolution(10);
    EXPECT_EQ(filter.FrequencyResolution(), 10);
    filter.SetFrequencyResolution(1);
    EXPECT_EQ(filter.FrequencyResolution(), 1);
}

// The spectrum length is the next power of two at or above the sample count, times 2^(resolution -
// 1), and the stage count is its base-2 logarithm. For 1000 samples at resolution 3 that is 1024 ·
// 4 = 4096 = 2^12. Zero samples are sized like one, so resolution 10 gives 512.
struct SizingCase {
    int samples, resolution, spectrum, stages;
};
class SizingTest : public ::testing::TestWithParam<SizingCase> {};
TEST_P(SizingTest, SpectrumIsTheNextPowerOfTwoTimesThePadding) {
    const SizingCase c = GetParam();
    FilterProbe filter;
    filter.SetFrequencyResolution(c.resolution);
    // Samples start at 1 so that none of them can be mistaken for the zero padding checked below.
    for (int i = 0; i < c.samples; ++i) filter.AddInputDataItem(i + 1);
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor(c.samples, c.resolution), c.spectrum);
    EXPECT_EQ(filter.CalcSpectrumCount(), c.spectrum);
    EXPECT_EQ(filter.SpectrumCount(), c.spectrum);
    EXPECT_EQ(filter.FStageCount, c.stages);
    ASSERT_EQ(filter.FInputData.size(), static_cast<std::size_t>(c.spectrum));
    for (int i = 0; i < c.spectrum; ++i) EXPECT_EQ(filter.FInputData[i], i < c.samples ? i + 1 : 0);
    for (const TDigits* a :
         {&filter.FSpectrumRe, &filter.FSpectrumIm, &filter.FInputSpectrum, &filter.FFilteredRe,
          &filter.FFilteredIm, &filter.FOutputSpectrum, &filter.FOutputData, &filter.FOutputIm})
        EXPECT_EQ(*a, TDigits(static_cast<std::size_t>(c.spectrum), 0.0));
}
INSTANTIATE_TEST_SUITE_P(Table, SizingTest,
                         ::testing::Values(SizingCase{0, 2, 2, 1}, SizingCase{1, 1, 1, 0},
                                           SizingCase{5, 2, 16, 4}, SizingCase{8, 1, 8, 3},
                                           SizingCase{9, 1, 16, 4}, SizingCase{1000, 3, 4096, 12},
                                           SizingCase{0, 10, 512, 9}));

TEST(LowPassFilterTest, SpectrumCountForReachesPastTheLimitWithoutOverflow) {
    // The sizes a caller checks against MaxSpectrumCount before it appends a sample too many.
    const std::int64_t limit = TLowPassFilter::MaxSpectrumCount;
    // The limit is 2^30 bins. Resolution 1 reaches it with 2^30 samples, and one more doubles the
    // length.
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor(std::int64_t{1} << 30, 1), limit);
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor((std::int64_t{1} << 30) + 1, 1), 2 * limit);
    // Resolution 10 multiplies by 2^9, so 2^21 samples already fill the limit.
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor(std::int64_t{1} << 21, 10), limit);
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor((std::int64_t{1} << 21) + 1, 10), 2 * limit);
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor(std::int64_t{1} << 40, 10), std::int64_t{1} << 49);
    // The next power of two above this count does not fit in 64 signed bits. The exact result is
    // left open; it just has to stay above the limit so that a caller's check still refuses it.
    EXPECT_GT(TLowPassFilter::SpectrumCountFor(std::numeric_limits<std::int64_t>::max(), 10), limit);
    // A negative count is sized like an empty series.
    EXPECT_EQ(TLowPassFilter::SpectrumCountFor(-5, 1), 1);
}

TEST(LowPassFilterTest, ReadersReturnZeroOutsideTheirCounts) {
    TLowPassFilter filter(nullptr);
    Load(filter, kSeries);
    EXPECT_EQ(filter.GetInputDataItem(-1), 0.0);
    EXPECT_EQ(filter.GetInputDataItem(filter.SampleCount()), 0.0);
    EXPECT_EQ(filter.GetInputDataItem(2), 4.0);
    // The samples are counted but no run has produced output yet, so valid indexes read as 0 too.
    for (int i = 0; i < filter.SampleCount(); ++i) EXPECT_EQ(filter.GetOutputDataItem(i), 0.0);
    filter.Execute();
    EXPECT_EQ(filter.GetInputSpectrumItem(filter.SpectrumCount()), 0.0);
    EXPECT_EQ(filter.GetOutputSpectrumItem(-1), 0.0);
    EXPECT_EQ(filter.GetHistogramItem(filter.HistogramCount()), 0);
    EXPECT_EQ(filter.GetHostHarmonicItem(filter.HostHarmonicCount()), 0.0);
    // Appending past the last run's spectrum: the output holds nothing there.
    for (int i = 0; i < 50; ++i) filter.AddInputDataItem(1);
    // 70 samples now stand against the 64 bins of the last run, so the last sample index lies
    // beyond the output array.
    ASSERT_GT(filter.SampleCount(), filter.SpectrumCount());
    EXPECT_EQ(filter.GetOutputDataItem(filter.SampleCount() - 1), 0.0);
}

TEST(LowPassFilterTest, ExecuteWithoutSamplesOnlySizesAndFiresBeforeAndAfter) {
    TLowPassFilter filter(nullptr);
    RunLog log;
    Record(filter, log);
    YieldRecorder hook(log);
    filter.Execute();
    // The log also records yields and steps, so these two entries prove that no report point was
    // reached.
    EXPECT_EQ(log, (RunLog{"before", "after"}));
    EXPECT_EQ(filter.SpectrumCount(), 2);
    EXPECT_EQ(filter.GetInputSpectrumItem(0), 0.0);
    EXPECT_EQ(filter.GetInputSpectrumItem(1), 0.0);
    EXPECT_EQ(filter.HistogramCount(), 0);
}

TEST(LowPassFilterTest, NoneFilteringGivesTheSeriesBack) {
    FilterProbe filter;
    filter.SetMode(mdNoneFiltering);
    // Clipping would alter the samples before the transform, and the output is meant to equal what
    // was loaded.
    filter.SetOvershoot(false);
    Load(filter, kSeries);
    filter.Execute();
    // The samples pass through a forward and an inverse transform and have their mean removed and
    // restored, so they match only within rounding. The spectra below are copied and must match
    // exactly.
    for (int i = 0; i < filter.SampleCount(); ++i)
        EXPECT_NEAR(filter.GetOutputDataItem(i), filter.GetInputDataItem(i), 1e-12);
    for (int k = 0; k < filter.SpectrumCount(); ++k)
        EXPECT_EQ(filter.GetOutputSpectrumItem(k), filter.GetInputSpectrumItem(k));
    EXPECT_EQ(filter.FFilteredRe, filter.FSpectrumRe);
    EXPECT_EQ(filter.FFilteredIm, filter.FSpectrumIm);
}

TEST(LowPassFilterTest, TwoRunsWithoutOvershootAreIdentical) {
    FilterProbe filter;
    // Clipping changes the stored samples, so with it on the second run would start from different
    // input.
    filter.SetOvershoot(false);
    Load(filter, kSeries);
    filter.Execute();
    // Copies are needed because the second run writes into the same arrays.
    const TDigits output = filter.FOutputData, spectrum = filter.FInputSpectrum,
                  harmonics = filter.FHostHarmonics;
    const TInteger histogram = filter.FHistogram;
    filter.Execute();
    EXPECT_EQ(FirstDifference(filter.FOutputData, output), -1);
    EXPECT_EQ(FirstDifference(filter.FInputSpectrum, spectrum), -1);
    EXPECT_EQ(FirstDifference(filter.FHostHarmonics, harmonics), -1);
    EXPECT_EQ(filter.FHistogram, histogram);
}

TEST(LowPassFilterTest, BreakExecuteOutsideARunDoesNotAffectTheNext) {
    TLowPassFilter filter(nullptr);
    Load(filter, kSeries);
    RunLog log;
    Record(filter, log);
    // No run is active, so this request has to be dropped when Execute starts.
    filter.BreakExecute();
    filter.Execute();
    EXPECT_EQ(log.back(), "after");
    // A step entry starts with the word and then carries its percentage, hence the comparison of
    // the prefix alone.
    EXPECT_GT(
        std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("step", 0) == 0; }),
        0);
}

TEST(LowPassFilterTest, BreakInBeforeExecuteSkipsEveryStage) {
    for (bool overshoot : {false, true}) {
        std::vector<double> x = kSeries;
        x[10] = 90;  // an outlier for the clipping to take
        TLowPassFilter filter(nullptr);
        filter.SetOvershoot(overshoot);
        Load(filter, x);
        RunLog log;
        Record(filter, log);
        // This replaces the handler that Record installed, so it writes the log entry itself. A
        // request made here must count, while one made before Execute must not, so the flag has to
        // be cleared before this event fires.
        filter.SetBeforeExecute([&](TObject*) {
            log.push_back("before");
            filter.BreakExecute();
        });
        YieldRecorder hook(log);
        filter.Execute();
        if (overshoot) {
            // Clipping still takes place in a cancelled run. The transforms do not begin: there is
            // no yield and no step.
            EXPECT_EQ(log, (RunLog{"before", "overshoot", "after"}));
            EXPECT_LT(filter.GetInputDataItem(10), 90.0);
        } else {
            EXPECT_EQ(log, (RunLog{"before", "after"}));
        }
        // The mean is taken from the samples as the run left them, because clipping may have
        // lowered the outlier and the mean with it.
        std::vector<double> input;
        for (int i = 0; i < filter.SampleCount(); ++i) input.push_back(filter.GetInputDataItem(i));
        const double mean = Mean(input);
        for (int i = 0; i < filter.SampleCount(); ++i) {
            // No spectrum came back, so the output is the mean alone. The mean was also added back
            // to the input, which is why the loaded values reappear below within rounding.
            EXPECT_NEAR(filter.GetOutputDataItem(i), mean, 1e-12);
            if (!overshoot) {
                EXPECT_NEAR(filter.GetInputDataItem(i), x[i], 1e-12);
            }
        }
        EXPECT_EQ(filter.HistogramCount(), 0);
        EXPECT_EQ(filter.HostHarmonicCount(), 0);
    }
}

TEST(LowPassFilterTest, BreakDuringTheForwardTransformStopsTheRun) {
    TLowPassFilter filter(nullptr);
    filter.SetOvershoot(false);
    Load(filter, kSeries);
    filter.Execute();  // a complete run first: its histogram and harmonics must survive
    const int histogramCount = filter.HistogramCount(), harmonicCount = filter.HostHarmonicCount();
    const double harmonic = filter.GetHostHarmonicItem(0);
    ASSERT_GT(harmonicCount, 0);

    RunLog log;
    Record(filter, log);
    // This takes the place of the recorded step handler, so it logs the entry in the same form
    // before it asks for the stop.
    filter.SetOnStepExecute([&](TObject*, double percent) {
        log.push_back(StepEntry(percent));
        filter.BreakExecute();
    });
    YieldRecorder hook(log);
    filter.Execute();
    // The request from the first report takes effect at the next report point.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "before");
    EXPECT_EQ(log[1], "yield");
    EXPECT_EQ(log[3], "yield");
    EXPECT_EQ(log[4], "after");
    EXPECT_EQ(log.size(), 5u);
    // The offset 5 skips the word and the space in front of the percentage. A value below 33
    // places the report in the forward transform, the first third of the run.
    EXPECT_LT(std::strtod(log[2].c_str() + 5, nullptr), 33.0);
    // Histogram and harmonics belong to stages that this run did not reach, so the values of the
    // complete run remain. The spectrum does not: the run cleared it when it sized its arrays.
    EXPECT_EQ(filter.HistogramCount(), histogramCount);
    EXPECT_EQ(filter.HostHarmonicCount(), harmonicCount);
    EXPECT_EQ(filter.GetHostHarmonicItem(0), harmonic);
    for (int k = 0; k < filter.SpectrumCount(); ++k) EXPECT_EQ(filter.GetInputSpectrumItem(k), 0.0);
    const double mean = Mean(kSeries);
    for (int i = 0; i < filter.SampleCount(); ++i) EXPECT_NEAR(filter.GetOutputDataItem(i), mean, 1e-12);
}

TEST(LowPassFilterTest, AppendingAfterARunKeepsTheClippedSamplesAndTheSpectrumCount) {
    std::vector<double> x = {0, 2, 1, 3, 2, 4, 3, 15, 4, 6, 5};
    TLowPassFilter filter(nullptr);
    Load(filter, x);
    filter.Execute();
    const int spectrum = filter.SpectrumCount();
    // The run padded 11 samples to 32 elements. The new sample must land at index 11, right after
    // the real ones, and not behind the padding.
    filter.AddInputDataItem(42);
    EXPECT_EQ(filter.SampleCount(), 12);
    // The spectrum count describes the last run and changes when the next one sizes its arrays,
    // not on appending.
    EXPECT_EQ(filter.SpectrumCount(), spectrum);
    EXPECT_NEAR(filter.GetInputDataItem(7), 8.0, 1e-12);  // clipped by the run
    EXPECT_EQ(filter.GetInputDataItem(11), 42.0);
    EXPECT_EQ(filter.GetInputDataItem(12), 0.0);
}

TEST(LowPassFilterTest, ClearArrayKeepsHistogramAndHarmonics) {
    TLowPassFilter filter(nullptr);
    Load(filter, kSeries);
    filter.Execute();
    const int histogramCount = filter.HistogramCount(), harmonicCount = filter.HostHarmonicCount();
    const std::int32_t bin = filter.GetHistogramItem(0);
    const double threshold = filter.NoiseThreshold();
    filter.ClearArray();
    EXPECT_EQ(filter.SampleCount(), 0);
    EXPECT_EQ(filter.SpectrumCount(), 0);
    EXPECT_EQ(filter.GetInputDataItem(0), 0.0);
    EXPECT_EQ(filter.GetOutputDataItem(0), 0.0);
    EXPECT_EQ(filter.GetInputSpectrumItem(0), 0.0);
    // These results outlive the samples they came from, so an application can still show them
    // while it loads the next series.
    EXPECT_EQ(filter.HistogramCount(), histogramCount);
    EXPECT_EQ(filter.HostHarmonicCount(), harmonicCount);
    EXPECT_EQ(filter.GetHistogramItem(0), bin);
    EXPECT_EQ(filter.NoiseThreshold(), threshold);
}

// Every result of a filter that ran before, in another mode and on another length, once
// ClearResults has been called, is that of a new component to the bit; the spectra taken out are
// those the run made, and the run after it sizes new ones.
TEST(LowPassFilterTest, ClearResultsAndTakenSpectraLeaveTheNextRunAsANewComponents) {
    std::vector<double> longer(300);
    for (std::size_t i = 0; i < longer.size(); ++i)
        longer[i] = std::sin(0.3 * static_cast<double>(i)) + (i % 7 == 0);
    const auto same = [](std::span<const double> a, std::span<const double> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
                   return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
               });
    };
    for (const TMode mode : {mdNoneFiltering, mdLowPassFilter, mdSubtractionNoise}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TLowPassFilter used(nullptr), fresh(nullptr);
        Load(used, longer);
        used.Execute();  // noise mode: a histogram, a threshold and harmonics of its own
        const TDigits taken = used.TakeInputSpectrum();
        EXPECT_EQ(taken.size(), static_cast<std::size_t>(used.SpectrumCount()));
        EXPECT_TRUE(used.InputSpectrum().empty());
        EXPECT_EQ(used.GetInputSpectrumItem(0), 0.0);
        used.ClearResults();
        for (TLowPassFilter* f : {&used, &fresh}) {
            f->SetMode(mode);
            Load(*f, kSeries);
            f->Execute();
        }
        EXPECT_TRUE(same(used.OutputData(), fresh.OutputData()));
        EXPECT_TRUE(same(used.InputSpectrum(), fresh.InputSpectrum()));
        EXPECT_TRUE(same(used.OutputSpectrum(), fresh.OutputSpectrum()));
        EXPECT_TRUE(same(used.HostHarmonics(), fresh.HostHarmonics()));
        EXPECT_EQ(std::vector<std::int32_t>(used.Histogram().begin(), used.Histogram().end()),
                  std::vector<std::int32_t>(fresh.Histogram().begin(), fresh.Histogram().end()));
        EXPECT_EQ(used.NoiseThreshold(), fresh.NoiseThreshold());
        const std::vector<double> output(used.OutputSpectrum().begin(), used.OutputSpectrum().end());
        EXPECT_EQ(used.TakeOutputSpectrum(), output);
    }
}

TEST(LowPassFilterTest, EventsComeInOrderWithRisingPercent) {
    TLowPassFilter filter(nullptr);
    std::vector<double> x;
    // The spike at sample 100 gives the clipping something to take, so that the overshoot event
    // belongs in the log.
    for (int i = 0; i < 300; ++i) x.push_back(std::sin(i * 0.3) + (i == 100 ? 30 : 0));
    Load(filter, x);
    RunLog log;
    Record(filter, log);
    std::vector<double> percents;
    // Logging the bare word, without the percentage, lets the entries be compared exactly below.
    filter.SetOnStepExecute([&](TObject* sender, double percent) {
        EXPECT_EQ(sender, &filter);
        log.push_back("step");
        percents.push_back(percent);
    });
    filter.Execute();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "before");
    EXPECT_EQ(log[1], "overshoot");
    EXPECT_EQ(log.back(), "after");
    // The bounds leave out the two opening entries and the closing one. The size check above
    // matters because the later reads would otherwise go past a short log.
    for (std::size_t i = 2; i + 1 < log.size(); ++i) EXPECT_EQ(log[i], "step");
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // The percentage runs over three equal parts, up to 33, 66 and 99. A report stays below the
    // end of its part, so 99 is not reached.
    EXPECT_GT(percents.front(), 0.0);
    EXPECT_LT(percents.back(), 99.0);
    // Each third reports about twenty times.
    EXPECT_EQ(std::count_if(percents.begin(), percents.end(), [](double p) { return p > 33 && p <= 66; }),
              20);
}

TEST(LowPassFilterTest, SamplesAppendedInBeforeExecuteTakePartInTheRun) {
    TLowPassFilter filter(nullptr);
    filter.AddInputDataItem(1);
    filter.SetBeforeExecute([&](TObject*) {
        for (int i = 0; i < 8; ++i) filter.AddInputDataItem(i);
    });
    filter.Execute();
    // The sizing has to follow the event: nine samples need 16 · 2 = 32 bins, while the one loaded
    // beforehand would have given 2.
    EXPECT_EQ(filter.SampleCount(), 9);
    EXPECT_EQ(filter.SpectrumCount(), 32);
}

// Decision: a spectrum above 2^30 bins is refused before anything is sized.
TEST(LowPassFilterTest, SpectrumAboveTwoToTheThirtyIsRefusedUntouched) {
    FilterProbe filter;
    filter.SetFrequencyResolution(10);
    const int samples = (1 << 21) + 1;  // next power 2^22, times 2^9 = 2^31 bins
    for (int i = 0; i < samples; ++i) filter.AddInputDataItem(i % 7);
    RunLog log;
    Record(filter, log);
    EXPECT_THROW(filter.Execute(), std::length_error);
    // The refusal comes after the event, since a handler may still append samples, and the
    // exception leaves Execute without the closing event.
    EXPECT_EQ(log, (RunLog{"before"}));
    EXPECT_EQ(filter.SampleCount(), samples);
    EXPECT_EQ(filter.SpectrumCount(), 0);
    // The samples are not padded either, so a caller can lower the resolution and run the same
    // series again.
    EXPECT_EQ(filter.FInputData.size(), static_cast<std::size_t>(samples));
    EXPECT_TRUE(filter.FSpectrumRe.empty());
    EXPECT_EQ(filter.GetInputDataItem(samples - 1), (samples - 1) % 7);
}

TEST(LowPassFilterTest, SampleCountCannotOverflow) {
    FilterProbe filter;
    filter.FSampleCount = std::numeric_limits<int>::max();  // as if that many had been appended
    // Counting one more would overflow a signed int, which is undefined behaviour. The check has
    // to come before the sample is stored, as the empty array below shows.
    EXPECT_THROW(filter.AddInputDataItem(1), std::length_error);
    EXPECT_EQ(filter.FSampleCount, std::numeric_limits<int>::max());
    EXPECT_TRUE(filter.FInputData.empty());
}

TEST(LowPassFilterTest, ReentryFromAHandlerIsRefused) {
    TLowPassFilter filter(nullptr);
    Load(filter, kSeries);
    int refused = 0;
    // The exceptions are caught inside the handler, so the run itself goes on to its end.
    filter.SetOnStepExecute([&](TObject*, double) {
        try {
            // Each of these three calls would resize or overwrite arrays that the running
            // transform is working on.
            filter.ClearArray();
        } catch (const std::logic_error&) {
            ++refused;
        }
        try {
            filter.AddInputDataItem(1);
        } catch (const std::logic_error&) {
            ++refused;
        }
        try {
            filter.Execute();
        } catch (const std::logic_error&) {
            ++refused;
        }
    });
    filter.Execute();
    EXPECT_GT(refused, 0);
    // Each report must add three refusals. A remainder would mean that one of the calls got
    // through at some point.
    EXPECT_EQ(refused % 3, 0);
    EXPECT_EQ(filter.SampleCount(), static_cast<int>(kSeries.size()));
    filter.AddInputDataItem(1);  // allowed again once the run is over
    EXPECT_EQ(filter.SampleCount(), static_cast<int>(kSeries.size()) + 1);
}

// Fault mended: non-finite samples give a defined result instead of undefined behaviour. The
// clipping pulls an infinite sample back to a finite one; otherwise the mean is not finite, and
// neither is any output sample.
TEST(LowPassFilterTest, NonFiniteSamplesGiveADefinedResultAndACompleteRun) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        for (bool overshoot : {false, true}) {
            for (int mode = 0; mode < 3; ++mode) {
                TLowPassFilter filter(nullptr);
                filter.SetMode(static_cast<TMode>(mode));
                filter.SetOvershoot(overshoot);
                std::vector<double> x = kSeries;
                x[5] = bad;
                Load(filter, x);
                RunLog log;
                Record(filter, log);
                filter.Execute();
                EXPECT_EQ(log.back(), "after");
                // Clipping can pull an infinite sample back, but not a NaN, so one combination
                // alone gives finite output.
                const bool finite = overshoot && std::isinf(bad);
                for (int i = 0; i < filter.SampleCount(); ++i)
                    EXPECT_EQ(std::isfinite(filter.GetOutputDataItem(i)), finite) << "sample " << i;
                int total = 0;
                for (int b = 0; b < filter.HistogramCount(); ++b) total += filter.GetHistogramItem(b);
                if (mode == mdSubtractionNoise) {
                    // Bins with a NaN amplitude are counted as well, so the counts still add up to
                    // the whole spectrum.
                    EXPECT_EQ(total, filter.SpectrumCount());
                }
            }
        }
    }
}

// Decision: all amplitudes equal (bin width 0) gives the common amplitude as threshold, and no bin.
TEST(LowPassFilterTest, ConstantSeriesKeepsNoBin) {
    for (int resolution : {1, 2}) {
        // 17 samples at resolution 2 are padded to 64 bins. The spectrum is zero only if the mean
        // is removed from the samples and not from the padding, where it would leave a step.
        for (int samples : {1, 2, 16, 17}) {
            TLowPassFilter filter(nullptr);
            filter.SetFrequencyResolution(resolution);
            for (int i = 0; i < samples; ++i) filter.AddInputDataItem(2.5);
            filter.Execute();
            EXPECT_EQ(filter.NoiseThreshold(), 0.0);
            EXPECT_EQ(filter.GetHistogramItem(0), filter.SpectrumCount());
            EXPECT_EQ(filter.HostHarmonicCount(), 0);
            for (int k = 0; k < filter.SpectrumCount(); ++k) EXPECT_EQ(filter.GetOutputSpectrumItem(k), 0.0);
            // Equality is exact here: 2.5 and its small multiples have no rounding error, so the
            // mean is 2.5 and the remainder is zero.
            for (int i = 0; i < samples; ++i) EXPECT_EQ(filter.GetOutputDataItem(i), 2.5);
        }
    }
}

//==== whole arrays ================================================================

// Each reader's values, read one by one up to its count.
struct ReadBack {
    std::vector<double> input, output, inputSpectrum, outputSpectrum, harmonics;
    std::vector<std::int32_t> histogram;
    // The counts bound the loops, so a value that a reader supplies as 0 beyond its array is
    // recorded too. The vectors are copies and stay as they are when the filter runs again.
    explicit ReadBack(const TLowPassFilter& f) {
        for (int i = 0; i < f.SampleCount(); ++i) input.push_back(f.GetInputDataItem(i));
        for (int i = 0; i < f.SampleCount(); ++i) output.push_back(f.GetOutputDataItem(i));
        for (int i = 0; i < f.SpectrumCount(); ++i) inputSpectrum.push_back(f.GetInputSpectrumItem(i));
        for (int i = 0; i < f.SpectrumCount(); ++i) outputSpectrum.push_back(f.GetOutputSpectrumItem(i));
        for (int i = 0; i < f.HistogramCount(); ++i) histogram.push_back(f.GetHistogramItem(i));
        for (int i = 0; i < f.HostHarmonicCount(); ++i) harmonics.push_back(f.GetHostHarmonicItem(i));
    }
};

template <typename T>
std::vector<T> Copy(std::span<const T> view) {
    // A span owns nothing and refers to the filter's own storage; the copy can be compared as a
    // vector and padded.
    return {view.begin(), view.end()};
}

// A view is what its reader returns, up to the elements stored: where the count runs ahead of the
// array (the output before the first run), the view ends and the reader returns 0.
template <typename T>
void ExpectViewMatches(std::span<const T> view, const std::vector<T>& read, bool complete) {
    // This must stop the check, because the resize below would otherwise cut off surplus elements
    // and hide them.
    ASSERT_LE(view.size(), read.size());
    if (complete) {
        EXPECT_EQ(view.size(), read.size());
    }
    std::vector<T> padded = Copy(view);
    // The zeros added here stand for what the reader returns past the stored elements.
    padded.resize(read.size(), T{0});
    EXPECT_EQ(FirstDifference(padded, read), -1);
}

// The counts for output and spectra can run ahead of the arrays, so the caller says when they must
// agree. Input, histogram and harmonics have to be complete at any time.
void ExpectViewsMatchReaders(const TLowPassFilter& f, bool complete) {
    const ReadBack r(f);
    ExpectViewMatches(f.InputData(), r.input, true);
    ExpectViewMatches(f.OutputData(), r.output, complete);
    ExpectViewMatches(f.InputSpectrum(), r.inputSpectrum, complete);
    ExpectViewMatches(f.OutputSpectrum(), r.outputSpectrum, complete);
    ExpectViewMatches(f.Histogram(), r.histogram, true);
    ExpectViewMatches(f.HostHarmonics(), r.harmonics, true);
}

// A whole array appended at once runs as the same samples appended one by one: same events, counts
// and bits; the views show exactly what the readers return, before, after and between runs.
TEST(LowPassFilterTest, AddInputDataAndTheViewsMatchTheItemCalls) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    std::vector<double> noisy;
    for (int t = 0; t < 3000; ++t)
        noisy.push_back(std::sin(t * 0.37) + ((t * 7919) % 13 == 0 ? 9 : 0) + 1e-3 * (t % 17));
    // The series cover no samples, one sample, a mean of zero, NaN, both infinities, and a length
    // that takes many reports.
    const std::vector<std::vector<double>> series = {
        {}, {2.5}, {1, -1}, kSeries, {1, nan, 3, 4}, {0, inf, 1, 2, -inf}, noisy};
    for (const auto& x : series) {
        for (TMode mode : {mdNoneFiltering, mdLowPassFilter, mdSubtractionNoise}) {
            SCOPED_TRACE(::testing::Message() << x.size() << " samples, mode " << int(mode));
            TLowPassFilter items(nullptr), whole(nullptr);
            RunLog itemsLog, wholeLog;
            for (TLowPassFilter* f : {&items, &whole}) f->SetMode(mode);
            Record(items, itemsLog);
            Record(whole, wholeLog);
            Load(items, x);
            const std::span<const double> all(x);
            // The series goes in as two pieces, so that appending to samples already held is
            // covered. Below three samples the first piece is empty.
            whole.AddInputData(all.first(x.size() / 3));
            whole.AddInputData(all.subspan(x.size() / 3));
            ExpectViewsMatchReaders(whole, false);
            // The samples are counted but no output exists before the first run. The reader hides
            // this by returning 0; the view shows it by being empty.
            EXPECT_TRUE(whole.OutputData().empty());
            EXPECT_EQ(FirstDifference(Copy(whole.InputData()), x), -1);
            items.Execute();
            whole.Execute();
            // Equal logs mean the same events with the same percentages in the same order.
            EXPECT_EQ(wholeLog, itemsLog);
            EXPECT_EQ(whole.SampleCount(), items.SampleCount());
            EXPECT_EQ(whole.SpectrumCount(), items.SpectrumCount());
            // The bits are compared because a NaN threshold is not equal to itself.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(whole.NoiseThreshold()),
                      std::bit_cast<std::uint64_t>(items.NoiseThreshold()));
            ExpectViewsMatchReaders(whole, true);
            const ReadBack a(items), b(whole);
            EXPECT_EQ(FirstDifference(a.output, b.output), -1);
            EXPECT_EQ(FirstDifference(a.input, b.input), -1);
            EXPECT_EQ(FirstDifference(a.outputSpectrum, b.outputSpectrum), -1);
            EXPECT_EQ(FirstDifference(a.histogram, b.histogram), -1);
            EXPECT_EQ(FirstDifference(a.harmonics, b.harmonics), -1);

            // Appending after a run drops the padding, as AddInputDataItem does.
            items.AddInputDataItem(7);
            items.AddInputDataItem(8);
            whole.AddInputData(std::vector<double>{7, 8});
            EXPECT_EQ(FirstDifference(Copy(whole.InputData()), ReadBack(items).input), -1);
            // Two more samples can outgrow the last output: the series of one sample ran with 2
            // bins and now counts 3 samples, so the view may end early.
            ExpectViewsMatchReaders(whole, false);
            whole.ClearArray();
            ExpectViewsMatchReaders(whole, true);
            EXPECT_TRUE(whole.InputData().empty() && whole.OutputData().empty() &&
                        whole.InputSpectrum().empty());
        }
    }
}

// A long series copied on the pool into the room that a run or ClearArray left (all of it, part
// of it, appended after a run's samples, or more than there is room for) runs as the same
// samples appended one by one, and the room it leaves is not read as samples.
TEST(LowPassFilterTest, ALongSeriesCopiedIntoTheRoomLeftRunsAsTheItemCalls) {
    struct Case {
        int first, second;
        bool clear;  // ClearArray between the two series, else the second is appended
    };
    const Case cases[] = {{70000, 70000, true},  {70000, 40000, true},  {40000, 70000, true},
                          {70000, 40000, false}, {32768, 131072, true}, {40000, 1000, true}};
    const auto makeSeries = [](int n, int seed) {
        std::vector<double> x;
        for (int t = 0; t < n; ++t)
            x.push_back(std::sin(t * 0.011 * seed) + ((t * 7919 + seed) % 31 == 0 ? 5 : 0) + 1e-3 * (t % 17));
        return x;
    };
    struct RestoreThreads {
        ~RestoreThreads() { SetThreadCount(0); }
    } restore;
    SetThreadCount(4);  // a pool to copy on, whatever the machine
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.first << " then " << c.second << (c.clear ? " cleared" : " appended"));
        const std::vector<double> first = makeSeries(c.first, 1), second = makeSeries(c.second, 2);
        TLowPassFilter items(nullptr), whole(nullptr);
        Load(items, first);
        whole.AddInputData(first);
        items.Execute();
        whole.Execute();
        if (c.clear) {
            items.ClearArray();
            whole.ClearArray();
            EXPECT_TRUE(whole.InputData().empty());
            EXPECT_EQ(whole.GetInputDataItem(0), 0);
        }
        RunLog itemsLog, wholeLog;
        Record(items, itemsLog);
        Record(whole, wholeLog);
        Load(items, second);
        whole.AddInputData(second);
        EXPECT_EQ(whole.SampleCount(), items.SampleCount());
        EXPECT_EQ(FirstDifference(Copy(whole.InputData()), ReadBack(items).input), -1);
        ExpectViewsMatchReaders(whole, false);
        items.Execute();
        whole.Execute();
        EXPECT_EQ(wholeLog, itemsLog);
        EXPECT_EQ(whole.SpectrumCount(), items.SpectrumCount());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(whole.NoiseThreshold()),
                  std::bit_cast<std::uint64_t>(items.NoiseThreshold()));
        const ReadBack a(items), b(whole);
        EXPECT_EQ(FirstDifference(a.input, b.input), -1);
        EXPECT_EQ(FirstDifference(a.output, b.output), -1);
        EXPECT_EQ(FirstDifference(a.inputSpectrum, b.inputSpectrum), -1);
        EXPECT_EQ(FirstDifference(a.outputSpectrum, b.outputSpectrum), -1);
        EXPECT_EQ(FirstDifference(a.histogram, b.histogram), -1);
        EXPECT_EQ(FirstDifference(a.harmonics, b.harmonics), -1);
    }
}

TEST(LowPassFilterTest, HandlersOfAFirstRunOfALargerSizeSeeEveryArraySizedAndZero) {
    // A run of 2^20 bins after a short one: its arrays must grow, and with a pool the outputs'
    // fresh arrays are mapped beside the serial steps. The handlers run before those steps end.
    struct RestoreThreads {
        ~RestoreThreads() { SetThreadCount(0); }
    } restore;
    SetThreadCount(4);
    std::vector<double> x(std::size_t{1} << 19);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::sin(t * 0.003) + (t % 9973 == 0 ? 7 : 0);
    FilterProbe filter;
    filter.AddInputData(std::span<const double>(x).first(3000));
    filter.Execute();
    const std::size_t n = std::size_t{1} << 20;
    auto sizedAndZero = [&](std::initializer_list<const TDigits*> arrays) {
        for (const TDigits* a : arrays)
            if (a->size() != n || std::any_of(a->begin(), a->end(), [](double v) { return v != 0.0; }))
                return false;
        return true;
    };
    int overshoots = 0, steps = 0;
    bool zeroAtOvershoot = false, zeroAtFirstStep = false;
    filter.SetOnDeleteOvershoot([&](TObject*) {
        ++overshoots;
        // SpectrumIm holds the outlier step's differences until the transform fills it.
        zeroAtOvershoot = sizedAndZero({&filter.FSpectrumRe, &filter.FInputSpectrum, &filter.FFilteredRe,
                                        &filter.FFilteredIm, &filter.FOutputSpectrum, &filter.FOutputData,
                                        &filter.FOutputIm});
    });
    filter.SetOnStepExecute([&](TObject*, double) {
        if (steps++ == 0)
            zeroAtFirstStep = sizedAndZero({&filter.FFilteredRe, &filter.FFilteredIm, &filter.FOutputSpectrum,
                                            &filter.FOutputData, &filter.FOutputIm});
    });
    filter.ClearArray();
    filter.AddInputData(x);
    filter.Execute();
    EXPECT_EQ(overshoots, 1);
    EXPECT_GT(steps, 0);
    EXPECT_TRUE(zeroAtOvershoot);
    EXPECT_TRUE(zeroAtFirstStep);
    // The same bits as a run without handlers.
    TLowPassFilter plain(nullptr);
    plain.AddInputData(x);
    plain.Execute();
    EXPECT_EQ(FirstDifference(Copy(plain.OutputData()), Copy(filter.OutputData())), -1);
}

TEST(LowPassFilterTest, TakeInputDataRunsOnTheVectorItIsGivenWithTheBitsOfACopy) {
    std::vector<double> x;
    for (int t = 0; t < 3000; ++t) x.push_back(std::sin(t * 0.37) + ((t * 7919) % 13 == 0 ? 9 : 0));
    TLowPassFilter copied(nullptr);
    copied.AddInputData(x);
    copied.Execute();

    FilterProbe taken;
    std::vector<double> series = x;
    // Execute pads the series to 4096 · 2 = 8192 elements. With that capacity reserved, growing
    // the vector does not move it, which the pointer check below relies on.
    series.reserve(static_cast<std::size_t>(TLowPassFilter::SpectrumCountFor(3000, 2)));
    const double* storage = series.data();
    taken.TakeInputData(std::move(series));
    taken.Execute();
    // The address survives only if the vector was moved in rather than copied, and then padded in
    // place.
    EXPECT_EQ(taken.FInputData.data(), storage) << "the series was moved to another block";
    const ReadBack a(copied), b(taken);
    EXPECT_EQ(FirstDifference(a.output, b.output), -1);
    EXPECT_EQ(FirstDifference(a.input, b.input), -1);
    EXPECT_EQ(FirstDifference(a.outputSpectrum, b.outputSpectrum), -1);
    EXPECT_EQ(FirstDifference(a.harmonics, b.harmonics), -1);

    // A filter that holds samples appends a copy, as AddInputData does.
    std::vector<double> more{7, 8};
    taken.TakeInputData(std::move(more));
    copied.AddInputData(std::vector<double>{7, 8});
    // The appended pair follows the 3000 samples directly, so the padding of the last run has been
    // dropped here as well.
    EXPECT_EQ(taken.SampleCount(), 3002);
    EXPECT_EQ(FirstDifference(Copy(taken.InputData()), Copy(copied.InputData())), -1);
}

// Appended item by item or in blocks, a series keeps room for its padding: the run takes no other
// block for it (with more padding than four times the samples it may).
TEST(LowPassFilterTest, AppendedSeriesRunInTheBlockTheyWereAppendedIn) {
    struct Case {
        int count, resolution;
        bool itemByItem;
    };
    const Case cases[] = {{70000, 1, true},  {70000, 2, true},   {65536, 2, true},
                          {65537, 2, false}, {100000, 2, false}, {3000, 2, true}};
    for (const Case& c : cases) {
        FilterProbe filter;
        filter.SetFrequencyResolution(c.resolution);
        std::vector<double> x(static_cast<std::size_t>(c.count));
        for (int t = 0; t < c.count; ++t) x[t] = std::sin(t * 0.37) + t % 5;
        if (c.itemByItem) {
            for (double v : x) filter.AddInputDataItem(v);
        } else {
            filter.AddInputData(std::span<const double>(x).first(x.size() / 3));
            filter.AddInputData(std::span<const double>(x).subspan(x.size() / 3));
        }
        const double* storage = filter.FInputData.data();
        filter.Execute();
        EXPECT_EQ(filter.FInputData.data(), storage) << c.count << " samples, resolution " << c.resolution;
        EXPECT_EQ(filter.FInputData.size(), static_cast<std::size_t>(filter.SpectrumCount()));
    }
}

// A first run of 2^20 bins or more sizes some arrays only beside its serial steps: a handler's
// exception that ends the run there still leaves every array sized, and the next run is whole.
TEST(LowPassFilterTest, AnExceptionFromTheOutlierEventOfAFirstRunLeavesTheArraysSized) {
    std::vector<double> x(300000);
    for (std::size_t t = 0; t < x.size(); ++t)
        x[t] = std::sin(static_cast<double>(t) * 0.11) + (t % 97 == 0 ? 8 : 0);
    TLowPassFilter whole(nullptr);
    whole.AddInputData(x);
    whole.Execute();

    FilterProbe filter;
    filter.AddInputData(x);
    filter.SetOnDeleteOvershoot([](TObject*) { throw std::runtime_error("from the handler"); });
    EXPECT_THROW(filter.Execute(), std::runtime_error);
    const auto n = static_cast<std::size_t>(filter.SpectrumCount());
    EXPECT_EQ(n, std::size_t{1} << 20);
    for (const TDigits* a : {&filter.FInputData, &filter.FSpectrumRe, &filter.FSpectrumIm,
                             &filter.FInputSpectrum, &filter.FFilteredRe, &filter.FFilteredIm,
                             &filter.FOutputSpectrum, &filter.FOutputData, &filter.FOutputIm})
        EXPECT_EQ(a->size(), n);
    EXPECT_EQ(std::count(filter.FOutputData.begin(), filter.FOutputData.end(), 0.0),
              static_cast<std::ptrdiff_t>(n));

    filter.SetOnDeleteOvershoot({});
    filter.ClearArray();
    filter.AddInputData(x);
    filter.Execute();
    const ReadBack a(whole), b(filter);
    EXPECT_EQ(FirstDifference(a.output, b.output), -1);
    EXPECT_EQ(FirstDifference(a.input, b.input), -1);
    EXPECT_EQ(FirstDifference(a.outputSpectrum, b.outputSpectrum), -1);
    EXPECT_EQ(FirstDifference(a.harmonics, b.harmonics), -1);
}

TEST(LowPassFilterTest, AddInputDataIsRefusedWholeOnOverflowOrInsideARun) {
    FilterProbe filter;
    filter.AddInputData(std::vector<double>{1, 2, 3});
    // Three more samples would make the count one larger than an int can hold, although the first
    // two alone would still fit. Not even those may be stored.
    filter.FSampleCount = std::numeric_limits<int>::max() - 2;  // as if that many had been appended
    EXPECT_THROW(filter.AddInputData(std::vector<double>{1, 2, 3}), std::length_error);
    EXPECT_EQ(filter.FSampleCount, std::numeric_limits<int>::max() - 2);
    EXPECT_EQ(filter.FInputData.size(), 3u);
    filter.AddInputData({});  // nothing to append: no change, no allocation
    EXPECT_EQ(filter.FInputData.size(), 3u);

    TLowPassFilter running(nullptr);
    Load(running, kSeries);
    bool refused = false;
    // This event fires while the samples are being clipped, before any progress report, so the
    // refusal has to cover that stage of the run as well.
    running.SetOnDeleteOvershoot([&](TObject*) {
        try {
            running.AddInputData(kSeries);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    running.Execute();
    EXPECT_TRUE(refused);
    EXPECT_EQ(running.SampleCount(), static_cast<int>(kSeries.size()));
}

TEST(LowPassFilterTest, OwnerDestroysTheComponent) {
    auto* form = new platform::TComponent(nullptr);
    // Passing the form as owner hands over the lifetime: deleting the filter here as well would
    // free it twice.
    auto* filter = new TLowPassFilter(form);
    Load(*filter, kSeries);
    filter->Execute();
    EXPECT_EQ(form->ComponentCount(), 1);
    delete form;  // ASan reports a leak or a double free if ownership is wrong
}

}  // namespace
}  // namespace zembrol::spectral::testing
