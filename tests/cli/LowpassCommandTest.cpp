// `zembrol lowpass` run as a user would: input parsing, exit statuses, output forms, cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>

#include "tests/cli/FlatJson.hpp"
#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// std::from_chars ignores the locale and stops at the first character it cannot use, so the end
// pointer is compared too: "1.5x" would give 1.5 but still fail the check. A failure is only
// recorded; the value read so far, or 0, is returned and the calling test goes on.
double Parse(const std::string& text) {
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(r.ec == std::errc{} && r.ptr == text.data() + text.size()) << "not a number: " << text;
    return value;
}

// One refused input. The message is searched for as a substring, so an entry may stop at "not a
// number"; entries that end in a closing quote and a newline also pin down where the quoted text
// ends.
struct BadInputCase {
    const char* name;
    std::string input;
    std::string message;  // what stderr must name
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class LowpassCliBadInput : public ::testing::TestWithParam<BadInputCase> {};

// Standard output must be empty even where good numbers come before the bad line, as in
// "1\n2\nabc\n4\n": a result may not be started before the whole input has been accepted.
TEST_P(LowpassCliBadInput, ExitsTwoNamingTheLineAndPrintsNothing) {
    const BadInputCase& c = GetParam();
    const ProcessResult r = Zembrol({"lowpass"}, c.input);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LowpassCliBadInput,
    ::testing::Values(
        BadInputCase{"word", "1\n2\nabc\n4\n", "<stdin>:3: not a number: \"abc\""},
        BadInputCase{"after_comments", "# header\n\n1\n  # note\n1.5x\n", "<stdin>:5: not a number"},
        BadInputCase{"two_numbers", "1 2\n", "<stdin>:1: not a number"},
        BadInputCase{"comma_decimal", "3,5\n", "<stdin>:1: not a number"},
        BadInputCase{"double_sign", "+-1\n", "<stdin>:1: not a number"},
        BadInputCase{"hex", "0x10\n", "<stdin>:1: not a number"},
        BadInputCase{"overflow", "1\n1e400\n", "<stdin>:2: number outside the range of a double"},
        BadInputCase{
            "results_overflow", "1\n-1e300\n3\n",
            "<stdin>: sample 2: -1e+300 is beyond ±1e250: results would overflow the range of a double"},
        BadInputCase{"cr_line_ends", "1\r2\r3\r",
                     "<stdin>:1: lines end in CR alone; give the file LF or CRLF"},
        BadInputCase{"last_line_unterminated", "1\n2\nz", "<stdin>:3: not a number"},
        BadInputCase{"crlf_line_counted", "1\r\n2\r\nq\r\n", "<stdin>:3: not a number: \"q\""},
        // What is quoted back is safe on a terminal and short.
        BadInputCase{"binary_escaped", "\x01\x02\xff\xfe\x1b[31m\n",
                     "<stdin>:1: not a number: \"\\x01\\x02\\xff\\xfe\\x1b[31m\"\n"},
        BadInputCase{"c1_control_escaped",
                     "\xc2\x9b"
                     "2J\n",
                     "<stdin>:1: not a number: \"\\xc2\\x9b2J\"\n"},
        BadInputCase{"utf8_kept", "1\n\xd1\x87\xd0\xb8\xd1\x81\xd0\xbb\xd0\xbe\n",
                     "<stdin>:2: not a number: \"\xd1\x87\xd0\xb8\xd1\x81\xd0\xbb\xd0\xbe\"\n"},
        BadInputCase{"long_line_cut", std::string(100, 'x') + "\n",
                     "<stdin>:1: not a number: \"" + std::string(40, 'x') + "...\"\n"},
        BadInputCase{"quote_escaped", "\"1\"\n", "<stdin>:1: not a number: \"\\\"1\\\"\"\n"},
        // A byte-order mark is skipped on the first line only.
        BadInputCase{"bom_on_line_2",
                     "1\n\xef\xbb\xbf"
                     "2\n",
                     "<stdin>:2: not a number: \"\\xef\\xbb\\xbf2\"\n"}),
    [](const auto& info) { return info.param.name; });

TEST(LowpassCli, ReadsNumbersSkippingBlankAndCommentLines) {
    // mdNoneFiltering without clipping gives back the series up to the rounding of the mean.
    const std::string input = "# a header\n1\n\n  2.5\t\n+3\r\n   # indented comment\n-4e0\n0.5";
    const ProcessResult r = Zembrol({"lowpass", "--mode", "none", "--no-overshoot"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each value covers another spelling: plain, indented with a trailing tab, a plus sign with
    // CRLF, an exponent, and a last line without a newline.
    const std::vector<double> expected{1, 2.5, 3, -4, 0.5};
    const auto lines = Lines(r.out);
    // A wrong count has to end the test here, since the loop below indexes expected by the number
    // of lines printed.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(Parse(lines[i]), expected[i], 1e-12) << i;
}

TEST(LowpassCli, AByteOrderMarkOnTheFirstLineIsSkipped) {
    const ProcessResult plain = Zembrol({"lowpass"}, "1\n2\n4\n");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const std::string input : {"\xef\xbb\xbf"
                                    "1\n2\n4\n",
                                    "\xef\xbb\xbf  1\r\n2\n4"}) {
        const ProcessResult marked = Zembrol({"lowpass"}, input);
        EXPECT_EQ(marked.exitCode, 0) << marked.err;
        EXPECT_EQ(marked.out, plain.out);
    }
    // A mark that arrives in pieces, the first read holding only part of it.
    ChildProcess child(ZembrolArgs({"lowpass"}));
    child.Write("\xef");
    ASSERT_TRUE(child.WaitUntilInputRead(std::chrono::seconds(30)));
    child.Write(
        "\xbb\xbf"
        "1\n2\n4\n");
    const ProcessResult split = child.Wait();
    EXPECT_EQ(split.exitCode, 0) << split.err;
    EXPECT_EQ(split.out, plain.out);
    // A mark alone on the first line leaves it blank.
    EXPECT_EQ(Zembrol({"kalman", "--order", "0"}, "\xef\xbb\xbf\n3\n").out, "sample,post0,prio0\n3,3,3\n");
}

TEST(LowpassCli, FileDashAndStdinAgree) {
    // mkstemp replaces the six X's in place, so this must be a writable array and not a pointer to
    // a literal.
    char path[] = "/tmp/zembrol-lowpass-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string input;
    // A sine of amplitude 1 with 5 added to every 17th sample, so the default clipping has
    // outliers to meet and the compared outputs are not trivial.
    for (int i = 0; i < 300; ++i) input += std::to_string(std::sin(i * 0.1) + (i % 17 == 0 ? 5 : 0)) + "\n";
    ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fd);
    const ProcessResult fromFile = Zembrol({"lowpass", path});
    const ProcessResult fromDash = Zembrol({"lowpass", "-"}, input);
    const ProcessResult fromStdin = Zembrol({"lowpass"}, input);
    ::unlink(path);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    // Three empty outputs would also be equal, so the count of one line per sample is checked
    // before the comparisons mean anything.
    EXPECT_EQ(Lines(fromFile.out).size(), 300u);
    EXPECT_EQ(fromFile.out, fromDash.out);
    EXPECT_EQ(fromFile.out, fromStdin.out);
}

TEST(LowpassCli, MissingFileIsAnError) {
    const ProcessResult r = Zembrol({"lowpass", "/nonexistent/series.txt"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("/nonexistent/series.txt: cannot open"));
}

// On POSIX systems a directory can be opened for reading and fails only at the first read, which
// is why the message differs from that of a missing file.
TEST(LowpassCli, DirectoryIsAnError) {
    const ProcessResult r = Zembrol({"lowpass", "/"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("/: cannot read"));
}

TEST(LowpassCli, SpectrumAbove2To30BinsIsRefusedBeforeAnyWork) {
    // 2^21 + 1 samples pad to 2^22 and, at resolution 10, to 2^31 bins.
    std::string input;
    // Bins are the padded length times 2^(resolution - 1), here 2^22 * 2^9 = 2^31. One sample
    // fewer would need no padding beyond 2^21 and give 2^30, which is still within the limit.
    for (int i = 0; i < (1 << 21) + 1; ++i) input += "0\n";
    const ProcessResult r = Zembrol({"lowpass", "--resolution", "10"}, input);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("2147483648 spectrum bins; at most 2^30"));
}

TEST(LowpassCli, AnEndlessInputIsRefusedOnceItPassesTheLimit) {
    // At resolution 10 the limit is 2^21 samples: the tool must stop there, with the input still open.
    ChildProcess child(ZembrolArgs({"lowpass", "--resolution", "10"}));
    std::string input;
    // The count runs 99 samples past the one that breaks the limit, so the refusal cannot be put
    // down to the input ending there.
    for (int i = 0; i < (1 << 21) + 100; ++i) input += "1\n";
    child.Write(input);
    // The wait is for the end of the message, newline included, so that the text is complete when
    // the condition turns true. The time limit keeps a tool that goes on reading from hanging the
    // test.
    const bool refused = child.Pump(std::chrono::seconds(60), [&] {
        return child.Err().find("(lower --resolution)\n") != std::string::npos;
    });
    EXPECT_TRUE(refused) << "still reading: " << child.Err();
    const ProcessResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    // 2097153 is 2^21 + 1. It appears twice because each line holds one sample, so the line number
    // and the sample count are the same.
    EXPECT_EQ(r.err,
              "zembrol lowpass: <stdin>:2097153: 2097153 samples at --resolution 10 need 2147483648 spectrum "
              "bins; at most 2^30 are supported (lower --resolution)\n");
}

TEST(LowpassCli, ExhaustedMemoryHasItsOwnStatusAndNamesTheSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // 4 Mi samples at resolution 2 need about 1 GB; the shell gives the tool 600 MB of address space.
    std::string input;
    for (int i = 0; i < 1 << 22; ++i) input += "1\n";
    // The argument after the script becomes $0, so the path of the tool reaches the shell as data
    // and needs no quoting of its own. exec replaces the shell, which makes the exit status that
    // of the tool. ulimit -v counts in KiB.
    const ProcessResult r =
        RunProcess({"/bin/sh", "-c", "ulimit -v 600000 && exec \"$0\" lowpass", ZEMBROL_EXE}, input);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    // regex_match must cover the whole text and "." does not match a newline, so standard error
    // has to be exactly one line that ends with a size in MiB.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("zembrol lowpass: out of memory.* [0-9]+ MiB.*\n")))
        << r.err;
#endif
}

TEST(LowpassCli, BadOptionValuesAreUsageErrors) {
    // Each entry is appended after the command word. The values cover an unknown name, a number
    // where a name belongs, both sides of a range and nan, which an ordinary range comparison can
    // let through; the last entry has no value at all.
    const std::vector<std::vector<std::string>> cases{
        {"--mode", "fast"},      {"--suppression", "huge"}, {"--noise-degree", "0.5"}, {"--bandwidth", "1.5"},
        {"--bandwidth", "-0.1"}, {"--bandwidth", "nan"},    {"--resolution", "0"},     {"--resolution", "11"},
        {"--repeat", "0"},       {"--no-such-option"}};
    for (const auto& extra : cases) {
        std::vector<std::string> argv = ZembrolArgs({"lowpass"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const ProcessResult r = RunProcess(argv, "1\n2\n");
        EXPECT_EQ(r.exitCode, 2) << extra[0];
        EXPECT_THAT(r.out, IsEmpty()) << extra[0];
    }
}

TEST(LowpassCli, OptionsReachTheFilter) {
    // Each option changes what the filter reports: the counts in the JSON show it.
    const std::string input = "1\n2\n3\n4\n5\n";
    // Runs the tool with the extra options and returns one number from its JSON. A null value or
    // an absent key gives -1, which no expected count equals, so either shows up as a failed
    // comparison.
    auto count = [&](std::initializer_list<std::string> args, const std::string& key) {
        std::vector<std::string> argv = ZembrolArgs({"lowpass", "--json"});
        argv.insert(argv.end(), args);
        const ProcessResult r = RunProcess(argv, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const FlatJsonEntry& e : FlatJsonReader(r.out).Object())
            if (e.key == key) return e.values.at(0).value_or(-1);
        return -1.0;
    };
    // 5 samples pad to 8, and each step of resolution above 1 doubles that: 8 at resolution 1, 16
    // at 2, 64 at 4.
    EXPECT_EQ(count({}, "spectrum_count"), 16);  // 5 samples, resolution 2
    EXPECT_EQ(count({"--resolution", "1"}, "spectrum_count"), 8);
    EXPECT_EQ(count({"--resolution", "4"}, "spectrum_count"), 64);
    EXPECT_EQ(count({}, "histogram_count"), 20);  // noise mode builds the histogram
    EXPECT_EQ(count({"--mode", "lowpass"}, "histogram_count"), 0);
}

// Runs the tool with --json and returns its entries by key. EXPECT is used because ASSERT works
// only in functions that return void, so after a failed run the parsing is still tried. Looking up
// an absent key with [] creates an empty entry, so callers may index values only for keys the tool
// writes.
std::map<std::string, FlatJsonEntry> JsonOf(std::initializer_list<std::string> args,
                                            const std::string& input) {
    std::vector<std::string> argv = ZembrolArgs({"lowpass", "--json"});
    argv.insert(argv.end(), args);
    const ProcessResult r = RunProcess(argv, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, FlatJsonEntry> byKey;
    // std::move is only a cast, so e.key is still intact when it selects the slot; the contents
    // move in the assignment that follows.
    for (FlatJsonEntry& e : FlatJsonReader(r.out).Object()) byKey[e.key] = std::move(e);
    return byKey;
}

TEST(LowpassCli, OvershootAndBandwidthReachTheFilter) {
    std::string input;
    for (int i = 0; i < 64; ++i) input += std::to_string(std::sin(i * 0.3) + (i == 30 ? 40 : 0)) + "\n";
    // The spike survives in "input" only when clipping is off.
    EXPECT_LT(*JsonOf({}, input)["input"].values[30], 10.0);
    // Sample 30 is sin(30 * 0.3) = sin(9) plus the spike of 40. std::to_string writes six
    // decimals, which is an error of up to 5e-7, hence the tolerance of 1e-6.
    EXPECT_NEAR(*JsonOf({"--no-overshoot"}, input)["input"].values[30], 40 + std::sin(9.0), 1e-6);
    EXPECT_LT(*JsonOf({"--overshoot"}, input)["input"].values[30], 10.0);

    // Low-pass keeps the bins up to K = round(N/2 * bandwidth) in both halves (and bin 0, the
    // mean, which the run removed: left out of the count).
    auto kept = [&](const std::string& bandwidth) {
        const auto values =
            JsonOf({"--mode", "lowpass", "--bandwidth", bandwidth}, input)["output_spectrum"].values;
        int nonzero = 0;
        // Starts at 1 to leave out the mean. A null entry counts as zero.
        for (std::size_t k = 1; k < values.size(); ++k) nonzero += values[k].value_or(0) != 0;
        return nonzero;
    };
    // 64 samples at the default resolution 2 give N = 128, so K = round(64 * 0.25) = 16 bins in
    // each half, 32 together. With 0.125, K is 8 and the count 16.
    EXPECT_EQ(kept("0.25"), 2 * 16);  // 128 bins: K = 16
    EXPECT_EQ(kept("0.125"), 2 * 8);
}

TEST(LowpassCli, DegreesReachTheFilter) {
    // Gaussian-like noise (sum of uniforms) with spikes: the clipping strength changes the clipped
    // series, the noise degree the threshold.
    std::string input;
    std::uint32_t state = 7;
    // A linear congruential generator modulo 2^32; unsigned arithmetic makes the wrap well
    // defined. The shift drops the low 8 bits, and dividing the remaining 24 by 2^24 gives a value
    // in [0, 1). The fixed seed gives the same series on every run.
    auto uniform = [&] { return ((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0; };
    for (int i = 0; i < 4000; ++i) {
        // Twelve uniforms have mean 6 and variance 12 * 1/12 = 1, so starting at -6 gives noise
        // with mean 0 and deviation 1. The 4 added to every 97th sample is then an outlier of four
        // deviations.
        double x = -6;
        for (int k = 0; k < 12; ++k) x += uniform();
        input += std::to_string(x + (i % 97 == 0 ? 4 : 0)) + "\n";
    }
    auto json = [&](std::initializer_list<std::string> args) { return JsonOf(args, input); };
    EXPECT_NE(json({"--suppression", "small"})["input"].values,
              json({"--suppression", "large"})["input"].values);
    const double thresholds[] = {*json({"--noise-degree", "small"})["noise_threshold"].values[0],
                                 *json({"--noise-degree", "medium"})["noise_threshold"].values[0],
                                 *json({"--noise-degree", "large"})["noise_threshold"].values[0]};
    // Two neighbouring degrees may give the same threshold on this series; only all three being
    // equal would show that the option is ignored.
    EXPECT_FALSE(thresholds[0] == thresholds[1] && thresholds[1] == thresholds[2])
        << thresholds[0] << " " << thresholds[1] << " " << thresholds[2];
}

TEST(LowpassCli, JsonHasEveryKeyWithConsistentLengths) {
    std::string input;
    for (int i = 0; i < 40; ++i) input += std::to_string(std::sin(i * 0.7) * 3 + (i == 20 ? 30 : 0)) + "\n";
    const ProcessResult r = Zembrol({"lowpass", "--json"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto entries = FlatJsonReader(r.out).Object();
    // The order matters as well as the names: entries are compared with this list position by
    // position.
    const std::vector<std::string> keys{
        "sample_count",        "spectrum_count", "noise_threshold", "histogram_count",
        "host_harmonic_count", "input",          "output",          "input_spectrum",
        "output_spectrum",     "histogram",      "harmonics"};
    ASSERT_EQ(entries.size(), keys.size());
    std::map<std::string, FlatJsonEntry> byKey;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(entries[i].key, keys[i]);
        byKey[entries[i].key] = entries[i];
    }
    auto scalar = [&](const char* key) { return static_cast<std::size_t>(*byKey[key].values.at(0)); };
    EXPECT_EQ(scalar("sample_count"), 40u);
    // 40 samples pad to 64, and resolution 2 doubles that to 128.
    EXPECT_EQ(scalar("spectrum_count"), 128u);
    EXPECT_EQ(byKey["input"].values.size(), 40u);
    EXPECT_EQ(byKey["output"].values.size(), 40u);
    EXPECT_EQ(byKey["input_spectrum"].values.size(), 128u);
    EXPECT_EQ(byKey["output_spectrum"].values.size(), 128u);
    EXPECT_EQ(byKey["histogram"].values.size(), scalar("histogram_count"));
    EXPECT_EQ(byKey["harmonics"].values.size(), scalar("host_harmonic_count"));
    EXPECT_GT(scalar("host_harmonic_count"), 0u);
    // The clipped spike shows in "input": the series after the run, not as read.
    EXPECT_LT(*byKey["input"].values[20], 30.0);
}

TEST(LowpassCli, JsonWritesNonFiniteNumbersAsNull) {
    // The words nan and inf are accepted as data, unlike 1e400, which is refused as out of range.
    // The run therefore succeeds and the output has to cope with them.
    const ProcessResult r = Zembrol({"lowpass", "--json", "--no-overshoot"}, "1\nnan\n2\ninf\n3\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("nan")));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("inf")));
    const auto entries = FlatJsonReader(r.out).Object();  // throws on anything a JSON reader rejects
    // "input" is the sixth key in the fixed order. Its element 1 is the nan sample, and a JSON
    // null is read as an empty optional.
    ASSERT_EQ(entries[5].key, "input");
    EXPECT_FALSE(entries[5].values[1].has_value());
}

TEST(LowpassCli, ProgressGoesToStandardErrorOnly) {
    std::string input;
    for (int i = 0; i < 5000; ++i) input += std::to_string(i % 7) + "\n";
    // --quiet: clipping changes much of this sawtooth, which a plain run says on standard error.
    const ProcessResult plain = Zembrol({"lowpass", "--quiet"}, input);
    const ProcessResult shown = Zembrol({"lowpass", "--progress"}, input);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(plain.out, shown.out);
    EXPECT_THAT(plain.err, IsEmpty());
    EXPECT_THAT(shown.err, HasSubstr("100%"));
    EXPECT_THAT(shown.err, HasSubstr("\r"));
}

TEST(LowpassCli, TimeLineHasTheExactForm) {
    const ProcessResult once = Zembrol({"lowpass", "--time"}, "1\n2\n3\n4\n");
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const std::regex line(R"(execute_ms median=\d+\.\d+ min=\d+\.\d+ max=\d+\.\d+ runs=(\d+)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(once.err, m, line)) << once.err;
    EXPECT_EQ(m[1], "1");

    const ProcessResult repeated = Zembrol({"lowpass", "--time", "--repeat", "4"}, "1\n2\n3\n4\n");
    ASSERT_EQ(repeated.exitCode, 0) << repeated.err;
    ASSERT_TRUE(std::regex_match(repeated.err, m, line)) << repeated.err;
    EXPECT_EQ(m[1], "4");
    // Every run starts from the series as read, so repeating changes nothing in the output.
    EXPECT_EQ(repeated.out, once.out);
    // A run of a few microseconds still shows three significant digits of each figure.
    const std::regex figure(R"(=(\d+\.\d+))");
    for (auto it = std::sregex_iterator(repeated.err.begin(), repeated.err.end(), figure);
         it != std::sregex_iterator(); ++it) {
        const std::string digits = std::regex_replace((*it)[1].str(), std::regex(R"(^[0.]+|\.)"), "");
        EXPECT_GE(digits.size(), 3u) << repeated.err;
    }
}

TEST(LowpassCli, CtrlCCancelsTheRunWithStatus130AndNoOutput) {
    // Many runs of a mid-sized series: the signal surely lands inside a run, and the test ends as
    // soon as the cancellation works.
    char path[] = "/tmp/zembrol-cancel-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    {
        std::string input;
        // The product stays below 2^31 for 65536 samples, so int does not overflow. Values run
        // from 0 to 0.999.
        for (int i = 0; i < 1 << 16; ++i) input += std::to_string((i * 7919) % 1000 * 0.001) + "\n";
        ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fd);
    }
    ChildProcess child(ZembrolArgs({"lowpass", "--progress", "--repeat", "100000", path}));
    // A percentage on standard error shows that the runs have begun. A signal sent earlier could
    // hit the process while it is still starting.
    const bool reporting =
        child.Pump(std::chrono::seconds(30), [&] { return child.Err().find('%') != std::string::npos; });
    ASSERT_TRUE(reporting) << child.Err();
    child.Signal(SIGINT);
    const ProcessResult r = child.Wait(std::chrono::seconds(30));
    ::unlink(path);
    // Zero means that the process ended by itself and was not killed by SIGINT. Its status 130
    // follows the shell convention of 128 plus the signal number, 2.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("cancelled"));
}

// A series without samples is not an error: the status is 0 and there is not even an empty line.
TEST(LowpassCli, EmptyInputPrintsNothing) {
    const ProcessResult r = Zembrol({"lowpass"}, "# nothing here\n\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
}

}  // namespace
}  // namespace zembrol::testing
