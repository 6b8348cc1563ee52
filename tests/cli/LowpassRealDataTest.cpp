// `zembrol lowpass` on recordings: --rate, --cutoff, --nan, --detrend, --peaks, the clipping note and
// --quiet, run as a user would, with the output of every run without them unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Lines(const std::vector<double>& x) {
    std::string text;
    for (double v : x) text += (std::isnan(v) ? std::string("nan") : std::to_string(v)) + "\n";
    return text;
}

std::vector<double> Sine(int n, double period, double level = 0, double slope = 0) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i) x.push_back(level + slope * i + std::sin(2 * std::numbers::pi * i / period));
    return x;
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> values;
    for (const std::string& line : zembrol::testing::Lines(text)) values.push_back(std::stod(line));
    return values;
}

const std::string kSine = Lines(Sine(240, 12.0));

TEST(LowpassRealDataCli, OptionsAtTheirDefaultsChangeNoByte) {
    const ProcessResult plain = Zembrol({"lowpass", "--no-overshoot"}, kSine);
    const ProcessResult json = Zembrol({"lowpass", "--json", "--no-overshoot"}, kSine);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const auto& extra : std::vector<std::vector<std::string>>{{"--nan", "propagate"},
                                                                   {"--detrend", "mean"},
                                                                   {"--rate", "1"},
                                                                   {"--quiet"},
                                                                   {"--nan", "interpolate"}}) {
        std::vector<std::string> argv = ZembrolArgs({"lowpass", "--no-overshoot"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunProcess(argv, kSine).out, plain.out) << extra[0];
    }
    EXPECT_EQ(Zembrol({"lowpass", "--json", "--no-overshoot", "--quiet"}, kSine).out, json.out);
    // --cutoff is --bandwidth in the unit of --rate.
    EXPECT_EQ(Zembrol({"lowpass", "--mode", "lowpass", "--rate", "10", "--cutoff", "1"}, kSine).out,
              Zembrol({"lowpass", "--mode", "lowpass", "--bandwidth", "0.2"}, kSine).out);
}

TEST(LowpassRealDataCli, BadValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases{{"--cutoff", "0.1", "--bandwidth", "0.2"},
                                                      {"--rate", "0"},
                                                      {"--rate", "-1"},
                                                      {"--rate", "2", "--cutoff", "1.5"},
                                                      {"--cutoff", "0.6"},
                                                      {"--nan", "drop"},
                                                      {"--detrend", "quadratic"}};
    for (const auto& extra : cases) {
        std::vector<std::string> argv = ZembrolArgs({"lowpass"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const ProcessResult r = RunProcess(argv, kSine);
        EXPECT_EQ(r.exitCode, 2) << extra[0] << " " << extra[1];
        EXPECT_THAT(r.out, IsEmpty()) << extra[0];
    }
    const ProcessResult both = Zembrol({"lowpass", "--cutoff", "0.1", "--bandwidth", "0.2"}, kSine);
    EXPECT_THAT(both.err, HasSubstr("give --cutoff or --bandwidth, not both"));
}

TEST(LowpassRealDataCli, MissingValuesByPolicy) {
    const std::string gapped = "0\n1\nnan\nnan\n4\n5\nnan\n";
    const ProcessResult raised = Zembrol({"lowpass", "--nan", "raise"}, gapped);
    EXPECT_EQ(raised.exitCode, 2);
    EXPECT_THAT(raised.out, IsEmpty());
    EXPECT_THAT(raised.err, HasSubstr("3 missing values (NaN), the first at index 2"));
    // Mode none keeps every bin: the output is the filled series, to a rounding.
    const ProcessResult filled =
        Zembrol({"lowpass", "--mode", "none", "--no-overshoot", "--nan", "interpolate"}, gapped);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    const std::vector<double> want{0, 1, 2, 3, 4, 5, 5};
    const std::vector<double> got = Numbers(filled.out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
    const ProcessResult json =
        Zembrol({"lowpass", "--json", "--nan", "interpolate", "--no-overshoot"}, gapped);
    EXPECT_THAT(json.out, HasSubstr("\"missing_count\": 3,"));
    EXPECT_THAT(json.out, HasSubstr("\"missing\": [2,3,6]"));
}

TEST(LowpassRealDataCli, ColumnsKeepEveryRowAndFillTheirGaps) {
    const std::string csv = "a,b\n1,10\n,11\n3,\n\n5,14\n6,15\n";
    const ProcessResult kept = Zembrol({"lowpass", "--columns", "--mode", "none", "--no-overshoot"}, csv);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(zembrol::testing::Lines(kept.out).size(), 7u);
    const ProcessResult filled =
        Zembrol({"lowpass", "--columns", "--mode", "none", "--no-overshoot", "--nan", "interpolate"}, csv);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    const auto rows = zembrol::testing::Lines(filled.out);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_NEAR(std::stod(Fields(rows[2])[0]), 2.0, 1e-12);
    EXPECT_NEAR(std::stod(Fields(rows[4])[1]), 13.0, 1e-12);  // the empty line, both columns filled
    const ProcessResult raised = Zembrol({"lowpass", "--columns", "--nan", "raise"}, csv);
    EXPECT_EQ(raised.exitCode, 2);
    EXPECT_THAT(raised.err, HasSubstr("column \"a\": 2 missing values (NaN), the first at index 1"));
}

TEST(LowpassRealDataCli, LinearDetrendKeepsTheEndsOfARamp) {
    const std::string ramp = Lines(Sine(300, 30.0, 100.0, 0.2));
    const std::vector<double> x = Sine(300, 30.0, 100.0, 0.2);
    const std::vector<double> mean =
        Numbers(Zembrol({"lowpass", "--mode", "lowpass", "--bandwidth", "0.2"}, ramp).out);
    const std::vector<double> linear = Numbers(
        Zembrol({"lowpass", "--mode", "lowpass", "--bandwidth", "0.2", "--detrend", "linear", "--quiet"},
                ramp)
            .out);
    ASSERT_EQ(linear.size(), x.size());
    EXPECT_GT(std::abs(mean.front() - x.front()), 10.0);
    EXPECT_LT(std::abs(linear.front() - x.front()), 0.5);
    EXPECT_LT(std::abs(linear.back() - x.back()), 0.5);
}

TEST(LowpassRealDataCli, PeaksTableAsTextAndInJson) {
    const ProcessResult text = Zembrol({"lowpass", "--peaks", "--rate", "4"}, kSine);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto rows = zembrol::testing::Lines(text.out);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_THAT(rows[0], HasSubstr("period period_time"));
    // period 11.907 on the grid, refined to 12.004; a quarter of it in time at 4 per unit.
    EXPECT_THAT(rows[1], ::testing::MatchesRegex(R"( *0 +11\.907 +2\.97674 +0\.335938 +12\.00[0-9]* .* -)"));
    for (std::size_t r = 2; r < rows.size(); ++r) EXPECT_THAT(rows[r], HasSubstr("sidelobe-of-0")) << rows[r];
    const ProcessResult json = Zembrol({"lowpass", "--json", "--peaks"}, kSine);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("\"peaks\": [{\"period\":11.906976744186046,"));
    EXPECT_THAT(json.out, HasSubstr("\"sidelobe_of\":0}"));
    EXPECT_THAT(json.out, HasSubstr("\"clipped_count\": 0,"));
    // A table is that of one series.
    const ProcessResult batch = Zembrol({"lowpass", "--peaks", "a.txt", "b.txt"});
    EXPECT_EQ(batch.exitCode, 2);
    EXPECT_THAT(batch.err, HasSubstr("--peaks takes one series"));
}

TEST(LowpassRealDataCli, HeavyClippingIsSaidOnceUnlessQuiet) {
    // Alternating jumps: the median jump is small, every other sample a spike to clip.
    std::vector<double> x;
    for (int i = 0; i < 200; ++i) x.push_back((i % 4 == 0 ? 8.0 : 0.0) + (i % 2) * 0.1);
    const ProcessResult noted = Zembrol({"lowpass"}, Lines(x));
    ASSERT_EQ(noted.exitCode, 0) << noted.err;
    EXPECT_THAT(noted.err,
                ::testing::MatchesRegex("zembrol lowpass: outlier clipping changed [0-9.]+% of the samples "
                                        "\\([0-9]+ of 200\\); overshoot=False keeps them as they are "
                                        "\\(--no-overshoot\\)\n"));
    EXPECT_THAT(Zembrol({"lowpass", "--quiet"}, Lines(x)).err, IsEmpty());
    EXPECT_THAT(Zembrol({"lowpass", "--no-overshoot"}, Lines(x)).err, IsEmpty());
    EXPECT_EQ(Zembrol({"lowpass", "--quiet"}, Lines(x)).out, noted.out);
}

TEST(LowpassRealDataCli, APlotOfNaNSaysItHasNothingToShow) {
    const std::string path = ::testing::TempDir() + "zembrol-nan-plot.png";
    const ProcessResult r = Zembrol({"lowpass", "--plot", path}, "1\n2\nnan\n4\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("--plot: series: nothing to show: no sample is a finite number"));
    EXPECT_THAT(r.err, HasSubstr("--plot: spectrum: nothing to show"));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zembrol::testing
