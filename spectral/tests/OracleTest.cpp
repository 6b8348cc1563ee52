// The component against the plain transcription in spectral/reference/: every array, count, report
// and yield bit for bit, on random series of many lengths, in every mode and degree, with and
// without outliers, and with a cancel request at every yield of short runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "spectral/reference/ReferenceLowPassFilter.hpp"
#include "spectral/tests/support/FilterProbe.hpp"

namespace zembrol::spectral::testing {
namespace {

// Runs a filter and a reference implementation side by side on the same generated samples and
// settings, then compares their logs, counts and arrays. Series builds repeatable input from a
// seed, Pair owns both implementations with one log each, and ExpectSame does the comparison. The
// tests differ in how they choose lengths and settings, and in whether a run is cancelled from a
// yield or from the outlier event. A Pair keeps its state between runs, so running it twice is a
// different check from building a new one.
enum class Shape { Smooth, Spiky, Integers, Constant, Sparse };

// The generator is seeded on entry, so the same count, shape and seed give the same series within
// a build. The seed also sets the two sine periods: seed 1001 leaves 15 in both remainders, giving
// p1 = 18 and p2 = 55 samples.
std::vector<double> Series(int count, Shape shape, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<double> x(static_cast<std::size_t>(count));
    const double p1 = 3.0 + static_cast<double>(seed % 17), p2 = 40.0 + static_cast<double>(seed % 29);
    for (int i = 0; i < count; ++i) {
        const double t = i;
        switch (shape) {
            case Shape::Smooth:
                x[i] =
                    5 * std::sin(TwoPi * t / p1) + 2 * std::cos(TwoPi * t / p2) + 0.5 * noise(random) + 100;
                break;
            case Shape::Spiky:
                // Adds a level step of 20 after the middle index. With count 3, count / 2 is 1, so
                // only the last sample is raised.
                x[i] = 3 * std::sin(TwoPi * t / p2) + 0.3 * noise(random) + (i > count / 2 ? 20 : 0);
                // About one sample in 23 becomes an outlier of either sign, with a size near 50
                // that varies by a tenth per unit of noise. This stands far above the sine
                // amplitude of 3 and the 0.3 noise.
                if (random() % 23 == 0) x[i] += (random() % 2 ? 1 : -1) * 50 * (1 + noise(random) * 0.1);
                break;
            case Shape::Integers:
                x[i] = small(random);
                break;  // many exact ties
            case Shape::Constant:
                x[i] = 7.25;
                break;
            case Shape::Sparse:
                // About eight samples in nine are exactly zero, and the rest are whole numbers
                // from -3 to 3, which can be zero too.
                x[i] = random() % 9 == 0 ? small(random) : 0.0;
                break;
        }
    }
    return x;
}

// An aggregate filled by position in the tests, so reordering the fields would change the meaning
// of each initialiser list.
struct RunSettings {
    TMode mode;
    TEnumDegree suppression;
    TEnumDegree noise;
    bool overshoot;
    int resolution;
    double bandWidth;
};

struct Pair {
    FilterProbe filter;
    ReferenceLowPassFilter reference;
    RunLog filterLog, referenceLog;

    Pair(const std::vector<double>& x, const RunSettings& s) {
        filter.SetMode(s.mode);
        filter.SetSuppressionDegree(s.suppression);
        filter.SetSubstractionNoiseDegree(s.noise);
        filter.SetOvershoot(s.overshoot);
        filter.SetFrequencyResolution(s.resolution);
        filter.SetBandWidth(s.bandWidth);
        // Runs after the six setters, so the reference gets its settings from the configured
        // filter and not from a second list of setter calls that could drift apart.
        CopySettings(filter, reference);
        for (double v : x) {
            filter.AddInputDataItem(v);
            reference.AddInputDataItem(v);
        }
        Record(filter, filterLog);
        Record(reference, referenceLog);
    }

    // Runs both; `breakAt` > 0 cancels at that yield.
    void Run(int breakAt = 0) {
        {
            // The inner scope ends this recorder before the one for the reference is created, so
            // the two hooks never overlap and each run writes to its own log. The filter finishes
            // its whole run before the reference starts.
            YieldRecorder hook(filterLog, [&](int n) {
                if (n == breakAt) filter.BreakExecute();
            });
            filter.Execute();
        }
        {
            YieldRecorder hook(referenceLog, [&](int n) {
                if (n == breakAt) reference.BreakExecute();
            });
            reference.Execute();
        }
    }
};

// Names the stage a cancel interrupted, which decides the arrays ExpectSame leaves out: the
// spectrum parts for Forward, the order for Ordering, the output arrays for Inverse. None compares
// everything.
enum class Stage { None, Forward, Ordering, Inverse };

void ExpectSame(const Pair& p, Stage interrupted, const std::string& what) {
    const FilterProbe& f = p.filter;
    const ReferenceLowPassFilter& r = p.reference;
    SCOPED_TRACE(what);
    // A log mismatch leaves this function at once, so the array checks are not reported on top of
    // it. The caller carries on, which is why the loops test HasFailure themselves.
    ASSERT_EQ(p.filterLog, p.referenceLog);
    EXPECT_EQ(f.SampleCount(), r.SampleCount);
    EXPECT_EQ(f.SpectrumCount(), r.SpectrumCount);
    EXPECT_EQ(f.FStageCount, r.StageCount);
    EXPECT_EQ(f.HistogramCount(), r.HistogramCount);
    EXPECT_EQ(f.HostHarmonicCount(), r.HostHarmonicCount);
    // Comparing bit patterns lets a NaN threshold match an identical NaN, and tells 0.0 from -0.0,
    // neither of which == on doubles would do.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(f.NoiseThreshold()),
              std::bit_cast<std::uint64_t>(r.NoiseThreshold));
    EXPECT_EQ(FirstDifference(f.FInputData, r.InputData), -1) << "InputData";
    if (interrupted != Stage::Forward) {
        EXPECT_EQ(FirstDifference(f.FSpectrumRe, r.SpectrumRe), -1) << "SpectrumRe";
        EXPECT_EQ(FirstDifference(f.FSpectrumIm, r.SpectrumIm), -1) << "SpectrumIm";
    }
    EXPECT_EQ(FirstDifference(f.FInputSpectrum, r.InputSpectrum), -1) << "InputSpectrum";
    if (interrupted != Stage::Ordering) {
        EXPECT_EQ(FirstDifference(f.FSpectrumOrder, r.SpectrumOrder), -1) << "SpectrumOrder";
    }
    EXPECT_EQ(FirstDifference(f.FHistogram, r.Histogram), -1) << "Histogram";
    EXPECT_EQ(FirstDifference(f.FFilteredRe, r.FilteredRe), -1) << "FilteredRe";
    EXPECT_EQ(FirstDifference(f.FFilteredIm, r.FilteredIm), -1) << "FilteredIm";
    EXPECT_EQ(FirstDifference(f.FOutputSpectrum, r.OutputSpectrum), -1) << "OutputSpectrum";
    EXPECT_EQ(FirstDifference(f.FHostHarmonics, r.HostHarmonics), -1) << "HostHarmonics";
    if (interrupted != Stage::Inverse) {
        EXPECT_EQ(FirstDifference(f.FOutputData, r.OutputData), -1) << "OutputData";
        EXPECT_EQ(FirstDifference(f.FOutputIm, r.OutputIm), -1) << "OutputIm";
    }
}

// Enumerators are printed as their integer values, so "shape 1" is Spiky. Together with the seed
// rule of the test, the label is enough to rebuild a failing case.
std::string Describe(int count, Shape shape, const RunSettings& s) {
    return "count " + std::to_string(count) + " shape " + std::to_string(static_cast<int>(shape)) + " mode " +
           std::to_string(s.mode) + " suppression " + std::to_string(s.suppression) + " noise " +
           std::to_string(s.noise) + " overshoot " + std::to_string(s.overshoot) + " resolution " +
           std::to_string(s.resolution) + " bandwidth " + std::to_string(s.bandWidth);
}

// One case per length, around powers of two, up to 2^16 bins with the padding.
class CompleteRunTest : public ::testing::TestWithParam<int> {};

TEST_P(CompleteRunTest, MatchesBitForBit) {
    const int count = GetParam();
    const Shape shapes[] = {Shape::Smooth, Shape::Spiky, Shape::Integers, Shape::Constant, Shape::Sparse};
    // Lengths up to 4096 get 5 shapes times 3 variants, 15 cases; longer ones get 5, to limit the
    // run time.
    const int variants = count > 4096 ? 1 : 3;
    // Spacing by 1000 keeps the at most 15 seeds of one length apart from those of any other.
    std::uint64_t seed = static_cast<std::uint64_t>(count) * 1000;
    for (Shape shape : shapes) {
        for (int variant = 0; variant < variants; ++variant) {
            ++seed;
            // The settings are digits of the seed. Seed 1001 gives mode 2, suppression 0 (333 %
            // 3), noise 0 (111 % 3), overshoot on (37 % 4 is 1), resolution 3 and bandwidth 0.05 *
            // 14 = 0.7. Bandwidth spans 0 to 1, and above 8192 samples resolution stays at 1 or 2.
            const RunSettings s{
                static_cast<TMode>(seed % 3),
                static_cast<TEnumDegree>((seed / 3) % 3),
                static_cast<TEnumDegree>((seed / 9) % 3),
                (seed / 27) % 4 != 0,
                count > 8192 ? 1 + static_cast<int>(seed % 2) : 1 + static_cast<int>(seed % 3),
                0.05 * static_cast<double>(seed % 21)};
            Pair p(Series(count, shape, seed), s);
            p.Run();
            ExpectSame(p, Stage::None, Describe(count, shape, s));
            // A second run works on the stored (possibly clipped) samples.
            p.Run();
            ExpectSame(p, Stage::None, Describe(count, shape, s) + " second run");
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CompleteRunTest,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 33, 100, 255, 256, 1000, 4097,
                                           16384, 32768));

// The sizes from which the component takes other ways: the quick twiddles from 2^17 bins, and from
// 2^20 the first run's arrays mapped beside its serial steps. Each on a fresh component, so that its
// run is a first run of that size; the sizes rise, so that no table of the size is kept yet.
TEST(OracleTest, LargeSpectraMatch) {
    const struct {
        int count;
        int resolution;
        TMode mode;
        Shape shape;
        bool overshoot;
    } cases[] = {
        {100000, 1, mdSubtractionNoise, Shape::Spiky, true},         // 2^17 bins, a quarter of them padding
        {40000, 3, mdLowPassFilter, Shape::Integers, false},         // 2^18 bins, from 2^16 padded samples
        {(1 << 19) + 1, 1, mdSubtractionNoise, Shape::Spiky, true},  // 2^20 bins, half of them padding
    };
    std::uint64_t seed = 1700;
    for (const auto& c : cases) {
        ++seed;
        const RunSettings s{c.mode,      edMedium,     static_cast<TEnumDegree>(seed % 3),
                            c.overshoot, c.resolution, 0.1};
        Pair p(Series(c.count, c.shape, seed), s);
        p.Run();
        ExpectSame(p, Stage::None, Describe(c.count, c.shape, s));
        if (HasFailure()) return;
    }
}

TEST(OracleTest, HighPaddingMatches) {
    std::uint64_t seed = 77;
    for (int resolution = 4; resolution <= 10; ++resolution) {
        for (int count : {1, 2, 3, 13, 100}) {
            // Caps the padded size at 65536. The largest case here, count 100 at resolution 10,
            // gives 128 << 9 = 65536, which is not above the limit and still runs; a longer count
            // or higher resolution would be skipped.
            if ((count > 64 ? 128 : 16) << (resolution - 1) > (1 << 16)) continue;
            ++seed;
            const RunSettings s{static_cast<TMode>(seed % 3),
                                edMedium,
                                static_cast<TEnumDegree>(seed % 3),
                                true,
                                resolution,
                                0.25};
            Pair p(Series(count, Shape::Spiky, seed), s);
            p.Run();
            ExpectSame(p, Stage::None, Describe(count, Shape::Spiky, s));
        }
    }
}

// Covers all 54 combinations on one fixed series, so a failure in only some of them points to a
// setting and not to the data. Each combination builds a new Pair, as a run may change the stored
// samples.
TEST(OracleTest, EveryModeAndDegreeOnOneSeries) {
    for (int mode = 0; mode < 3; ++mode)
        for (int suppression = 0; suppression < 3; ++suppression)
            for (int noise = 0; noise < 3; ++noise)
                for (bool overshoot : {false, true}) {
                    const RunSettings s{static_cast<TMode>(mode),
                                        static_cast<TEnumDegree>(suppression),
                                        static_cast<TEnumDegree>(noise),
                                        overshoot,
                                        2,
                                        0.2};
                    Pair p(Series(3000, Shape::Spiky, 99), s);
                    p.Run();
                    ExpectSame(p, Stage::None, Describe(3000, Shape::Spiky, s));
                }
}

// An uncancelled run first shows how many yields there are and which stage each belongs to. Then
// every yield gets a fresh Pair that is cancelled there.
TEST(OracleTest, CancelAtEveryYield) {
    const int counts[] = {1, 2, 3, 5, 8, 13, 32, 70};
    std::uint64_t seed = 500;
    for (int count : counts) {
        for (int resolution = 1; resolution <= 3; ++resolution) {
            ++seed;
            const RunSettings s{static_cast<TMode>(seed % 3),
                                edMedium,
                                static_cast<TEnumDegree>(seed % 3),
                                seed % 2 == 0,
                                resolution,
                                0.3};
            const auto x = Series(count, Shape::Spiky, seed);
            Pair full(x, s);
            full.Run();
            ExpectSame(full, Stage::None, Describe(count, Shape::Spiky, s));
            // Stage of each yield, read off the report that follows it in the full run.
            std::vector<Stage> stages;
            for (std::size_t i = 0; i < full.filterLog.size(); ++i) {
                if (full.filterLog[i] != "yield") continue;
                // Relies on each yield being followed by a report entry whose number starts after
                // five characters. Below 33 counts as Forward, 33 to 66 inclusive as Ordering, and
                // anything higher as Inverse.
                const double percent = std::strtod(full.filterLog[i + 1].c_str() + 5, nullptr);
                stages.push_back(percent < 33    ? Stage::Forward
                                 : percent <= 66 ? Stage::Ordering
                                                 : Stage::Inverse);
            }
            // Yields are numbered from 1, since 0 means no cancel, while the stages vector starts
            // at 0; hence stages[n - 1].
            for (std::size_t n = 1; n <= stages.size(); ++n) {
                Pair p(x, s);
                p.Run(static_cast<int>(n));
                ExpectSame(p, stages[n - 1],
                           Describe(count, Shape::Spiky, s) + " cancelled at yield " + std::to_string(n));
                // A cancelled run must still end its log with the "after" entry.
                EXPECT_EQ(p.filterLog.back(), "after");
                if (HasFailure()) return;
            }
        }
    }
}

// Cancelled from the outlier step's event (the stages that follow never start), also on a second
// run, whose arrays hold the first run's results until the stages replace them.
// Both sides log the outlier event and cancel their run from its handler.
void BreakAtTheOutlierEvent(Pair& p) {
    p.filter.SetOnDeleteOvershoot([&p](platform::TObject*) {
        p.filterLog.push_back("overshoot");
        p.filter.BreakExecute();
    });
    p.reference.OnDeleteOvershoot = [&p] {
        p.referenceLog.push_back("overshoot");
        p.reference.BreakExecute();
    };
}

TEST(OracleTest, CancelFromTheOutlierEvent) {
    std::uint64_t seed = 900;
    for (int count : {3, 50, 3000, 40000}) {
        for (int mode = 0; mode < 3; ++mode) {
            ++seed;
            const RunSettings s{static_cast<TMode>(mode), edMedium, edMedium, true, 2, 0.2};
            Pair p(Series(count, Shape::Spiky, seed), s);
            p.Run();
            BreakAtTheOutlierEvent(p);
            for (int run = 0; run < 2; ++run) {
                p.Run();
                ExpectSame(p, Stage::None,
                           Describe(count, Shape::Spiky, s) + " cancelled at the outlier event, run " +
                               std::to_string(run));
            }
            if (HasFailure()) return;
        }
    }
}

// A first run of 2^20 bins or more puts the arrays that neither the outlier step nor the mean uses
// in place while it runs, beside its serial steps or right before the stage that needs each.
// Cancelled at the outlier event or at the first yield of a stage, on fresh components, every
// array still ends as the reference's does.
TEST(OracleTest, FirstRunsOfLargeSpectraCancelledAtEachStage) {
    const int count = 200000;  // 2^20 bins with the padding of FrequencyResolution 3
    std::uint64_t seed = 1300;
    for (int mode = 0; mode < 3; ++mode) {
        ++seed;
        const RunSettings s{static_cast<TMode>(mode), edMedium, edMedium, true, 3, 0.2};
        const auto x = Series(count, Shape::Spiky, seed);
        Pair full(x, s);
        full.Run();
        ExpectSame(full, Stage::None, Describe(count, Shape::Spiky, s));
        // The first yield of each stage, read off the report that follows it in the full run.
        std::vector<std::pair<int, Stage>> firstYields;
        int yields = 0;
        for (std::size_t i = 0; i + 1 < full.filterLog.size(); ++i) {
            if (full.filterLog[i] != "yield") continue;
            ++yields;
            const double percent = std::strtod(full.filterLog[i + 1].c_str() + 5, nullptr);
            const Stage stage = percent < 33    ? Stage::Forward
                                : percent <= 66 ? Stage::Ordering
                                                : Stage::Inverse;
            if (firstYields.empty() || firstYields.back().second != stage)
                firstYields.emplace_back(yields, stage);
        }
        ASSERT_EQ(firstYields.size(), 3u);
        for (const auto& [yield, stage] : firstYields) {
            Pair p(x, s);
            p.Run(yield);
            ExpectSame(p, stage,
                       Describe(count, Shape::Spiky, s) + " cancelled at yield " + std::to_string(yield));
        }
        Pair p(x, s);
        BreakAtTheOutlierEvent(p);
        p.Run();
        ExpectSame(p, Stage::None, Describe(count, Shape::Spiky, s) + " cancelled at the outlier event");
        if (HasFailure()) return;
    }
}

TEST(OracleTest, NonFiniteSamplesMatch) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {nan, inf, -inf}) {
        for (int mode = 0; mode < 3; ++mode) {
            for (bool overshoot : {false, true}) {
                const RunSettings s{static_cast<TMode>(mode), edMedium, edMedium, overshoot, 2, 0.1};
                auto x = Series(300, Shape::Smooth, 7);
                // One bad sample inside an otherwise smooth series of 300. The series is rebuilt
                // for each case, so only one value is ever non-finite.
                x[41] = bad;
                Pair p(x, s);
                p.Run();
                ExpectSame(p, Stage::None,
                           "non-finite " + std::to_string(bad) + " " + Describe(300, Shape::Smooth, s));
            }
        }
    }
}

}  // namespace
}  // namespace zembrol::spectral::testing
