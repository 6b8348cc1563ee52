// `zembrol kalman` run as a user would: CSV form, streaming, predictions, errors, timing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The whole text must be a number: 1.5x records a failure although 1.5 was read. The failure does
// not stop the test, and the caller still gets a value, 0 when nothing could be read. from_chars
// does not depend on the locale.
double Parse(const std::string& text) {
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(r.ec == std::errc{} && r.ptr == text.data() + text.size()) << "not a number: " << text;
    return value;
}

// An order n has n + 1 elements in each estimate, so a line has 1 + 2(n + 1) fields: 3 for order
// 0, 7 for the default order 2, 23 for order 10. The header comes out even for empty input.
TEST(KalmanCli, HeaderNamesEveryEstimateElement) {
    EXPECT_EQ(Lines(Zembrol({"kalman", "--order", "0"}, "").out),
              std::vector<std::string>{"sample,post0,prio0"});
    EXPECT_EQ(Lines(Zembrol({"kalman"}, "").out),
              std::vector<std::string>{"sample,post0,post1,post2,prio0,prio1,prio2"});
    const auto header = Fields(Lines(Zembrol({"kalman", "--order", "10"}, "").out).at(0));
    ASSERT_EQ(header.size(), 23u);
    EXPECT_EQ(header[11], "post10");
    EXPECT_EQ(header[22], "prio10");
}

// After 1 and 3 the state is value 3, slope 2, which predicts 5. Sample 2 misses that by -3, and
// the gain adds the miss to both elements: 5 - 3 = 2 and 2 - 3 = -1, predicting 1. Sample 4 misses
// by 3 and gives 4 and 2. The predicted lines leave the sample field empty.
TEST(KalmanCli, FollowsTheWorkedExampleAndPredicts) {
    // Order 1, recursive, no teaching: the line through the first two samples, then gain [1, 1].
    const ProcessResult r = Zembrol({"kalman", "--order", "1", "--predict", "2"}, "1\n3\n2\n4\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(Lines(r.out), ElementsAre("sample,post0,post1,prio0,prio1",
                                          "1,0,0,0,0",  // no estimate yet: the readers give 0
                                          "3,3,2,5,2", "2,2,-1,1,-1", "4,4,2,6,2",
                                          ",6,2,8,2",  // GoAlongPolynomial: the prediction becomes the state
                                          ",8,2,10,2"));
}

TEST(KalmanCli, WindowModeFitsTheLastSamples) {
    // Order 1 over a window of n + m + 1 = 4 samples: first estimate with the fifth sample.
    const ProcessResult r =
        Zembrol({"kalman", "--order", "1", "--mode", "window", "--teach", "2"}, "1\n3\n2\n4\n6\n5\n7\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 8u);
    // Least-squares lines through the last four samples. The first row fits 3, 2, 4, 6: mean 3.75,
    // slope 5.5 / 5 = 1.1, value at the newest sample 3.75 + 1.5 * 1.1 = 5.4, and one step on 6.5.
    const double expected[][4] = {{5.4, 1.1, 6.5, 1.1}, {5.9, 1.1, 7, 1.1}, {6.7, 0.8, 7.5, 0.8}};
    for (int row = 0; row < 3; ++row) {
        const auto f = Fields(lines[static_cast<std::size_t>(5 + row)]);
        ASSERT_EQ(f.size(), 5u);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(Parse(f[static_cast<std::size_t>(j + 1)]), expected[row][j], 1e-12);
    }
}

TEST(KalmanCli, NumbersReadBackToTheSameDouble) {
    // The sample column echoes the double that was read, in the shortest text that reads back to it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0.1", "0.1"},
        {"0.1000000000000000055511151231257827", "0.1"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e-320", "1e-320"},
        {"4.9406564584124654e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"-0", "-0"},
        {"123456789012345678901", "123456789012345683968"},  // fixed form is the shorter one here
        {"3.141592653589793238", "3.141592653589793"},
        {"2.5e-7", "2.5e-07"}};
    std::string input;
    for (const auto& c : cases) input += c.first + "\n";
    const ProcessResult r = Zembrol({"kalman", "--order", "0"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto f = Fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 3u);
        // The text is compared first, since a longer spelling of the same double would pass the
        // numeric check below.
        EXPECT_EQ(f[0], cases[i].second);
        EXPECT_EQ(Parse(f[0]), Parse(cases[i].first));
        // -0 and 0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(Parse(f[0])), std::signbit(Parse(cases[i].first)));
    }
}

// Predictions collected for a .npy output beyond the memory at hand: status 3, and the message
// says how much was asked for (it said "out of memory" alone).
TEST(KalmanCli, ExhaustedMemoryNamesTheSizeAskedFor) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "-predicted.npy";
    const ProcessResult r =
        RunProcess({"/bin/sh", "-c", "ulimit -v 600000 && exec \"$0\" kalman --predict 2147483647 -o \"$1\"",
                    ZEMBROL_EXE, out},
                   "1\n2\n3\n");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("zembrol kalman: out of memory.* [0-9]+ rows \\([0-9]+ bytes\\).*\n")))
        << r.err;
    EXPECT_EQ(::access(out.c_str(), F_OK), -1) << "nothing written";
#endif
}

TEST(KalmanCli, BadLineStopsWithStatus2AndKeepsWhatWasPrinted) {
    const ProcessResult r = Zembrol({"kalman", "--order", "0"}, "1\n2\n# fine\nthree\n4\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(Lines(r.out), ElementsAre("sample,post0,prio0", "1,1,1", "2,2,2"));
    EXPECT_THAT(r.err, HasSubstr("<stdin>:4: not a number: \"three\""));
}

TEST(KalmanCli, InputErrorsBeforeTheFirstSample) {
    const ProcessResult missing = Zembrol({"kalman", "/nonexistent/series.txt"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.out.empty()) << "no header for an input that cannot be opened";
    EXPECT_THAT(missing.err, HasSubstr("/nonexistent/series.txt: cannot open"));

    // About three million digits with no newline: the tool must give up on the line, not go on
    // collecting it. The sample before it has already been read, so the header and one row are
    // there, unlike in the case above.
    const ProcessResult endless = Zembrol({"kalman"}, "1\n" + std::string(3 << 20, '7'));
    EXPECT_EQ(endless.exitCode, 2);
    EXPECT_THAT(Lines(endless.out),
                ElementsAre("sample,post0,post1,post2,prio0,prio1,prio2", "1,0,0,0,0,0,0"));
    EXPECT_THAT(endless.err, HasSubstr("<stdin>:2: line longer than"));
}

// A file several read buffers long (its blocks filtered and formatted side by side, written on
// a thread of their own), the same text through a pipe (other blocks, each written before the
// next wait) and the one-thread run write the same bytes; a bad line far into the file keeps
// every line before it.
TEST(KalmanCli, AFileOfManyBlocksWritesWhatAPipeAndOneThreadWrite) {
    std::string text;
    for (int i = 0; i < 500000; ++i) {
        char number[32];
        const double x = std::sin(i * 0.001) + 1e-6 * i + 0.1 * std::sin(i * 7.3);
        // to_chars writes no terminating zero; the pointer it returns marks the end of the digits.
        // The shortest form of a double fits well within 32 characters.
        text.append(number, std::to_chars(number, number + sizeof number, x).ptr);
        text += '\n';
    }
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-kalman_blocks.txt";
    for (const std::string tail : {"", "x7\n1\n"}) {
        std::ofstream(path, std::ios::binary) << text << tail;
        const ProcessResult file = Zembrol({"kalman", "--order", "2", path});
        const ProcessResult pipe = Zembrol({"kalman", "--order", "2"}, text + tail);
        // env sets the variable for this one run and leaves the test's own environment alone.
        const ProcessResult alone =
            RunProcess({"/usr/bin/env", "ZEMBROL_THREADS=1", ZEMBROL_EXE, "kalman", "--order", "2", path});
        EXPECT_EQ(file.exitCode, tail.empty() ? 0 : 2) << file.err;
        EXPECT_EQ(Lines(file.out).size(), 500001u);
        // Compared as a plain condition, so that a mismatch does not print both outputs, which are
        // many megabytes long.
        EXPECT_TRUE(file.out == pipe.out) << "through a pipe";
        EXPECT_TRUE(file.out == alone.out) << "on one thread";
        EXPECT_EQ(pipe.exitCode, file.exitCode);
        EXPECT_EQ(alone.exitCode, file.exitCode);
        if (!tail.empty()) {
            EXPECT_THAT(file.err, HasSubstr(":500001: not a number: \"x7\""));
        }
    }
    std::remove(path.c_str());
}

// The first line must arrive while the input is still open and before the second sample is sent. A
// tool that held its output back until a buffer filled or the input ended would run into the time
// limit.
TEST(KalmanCli, StreamsEachLineBeforeTheInputEnds) {
    ChildProcess child(ZembrolArgs({"kalman", "--order", "0"}));
    child.Write("1.5\n");
    ASSERT_TRUE(child.Pump(std::chrono::seconds(20),
                           [&] { return child.Out().find("1.5,1.5,1.5\n") != std::string::npos; }))
        << "no line while the input stays open: " << child.Out();
    child.Write("2.5\n");
    ASSERT_TRUE(child.Pump(std::chrono::seconds(20),
                           [&] { return child.Out().find("2.5,2.5,2.5\n") != std::string::npos; }));
    const ProcessResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(Lines(r.out), ElementsAre("sample,post0,prio0", "1.5,1.5,1.5", "2.5,2.5,2.5"));
}

TEST(KalmanCli, CtrlCEndsTheStreamBetweenLinesWithStatus130) {
    ChildProcess child(ZembrolArgs({"kalman", "--order", "1"}));
    child.Write("1\n2\n4\n");
    // Header plus three samples: once these are out, the tool has read all it was given and the
    // expected output is fixed.
    ASSERT_TRUE(child.Pump(std::chrono::seconds(20), [&] { return Lines(child.Out()).size() == 4; }))
        << child.Out();
    child.Signal(SIGINT);  // the tool is now waiting for input on an open pipe
    const ProcessResult r = child.Wait();
    // No signal ended the process: it caught SIGINT and exited by itself with 128 + 2.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_THAT(Lines(r.out),
                ElementsAre("sample,post0,post1,prio0,prio1", "1,0,0,0,0", "2,2,1,3,1", "4,4,2,6,2"));
    EXPECT_THAT(r.err, HasSubstr("interrupted"));
}

TEST(KalmanCli, TimeLineHasTheExactForm) {
    const ProcessResult r = Zembrol({"kalman", "--time"}, "1\n2\n3\n# x\n4\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // regex_match covers the whole error stream, so nothing else may be printed there. The comment
    // line is not a sample, hence 4.
    EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(add_ns_per_sample=\d+\.\d samples=4\n)"))) << r.err;
    const ProcessResult empty = Zembrol({"kalman", "--time"}, "");
    // With no samples there is nothing to average, and the line gives 0.0 in place of a nan.
    EXPECT_EQ(empty.err, "add_ns_per_sample=0.0 samples=0\n");
}

TEST(KalmanCli, BadOptionValuesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases{{"--order", "11"},     {"--order", "-1"},
                                                      {"--mode", "sliding"}, {"--teach", "-1"},
                                                      {"--predict", "-2"},   {"--order", "2.5"}};
    for (const auto& extra : cases) {
        std::vector<std::string> argv = ZembrolArgs({"kalman"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The input is a good sample that would produce output, so an empty output shows that the
        // option was refused before even the header was written.
        const ProcessResult r = RunProcess(argv, "1\n");
        EXPECT_EQ(r.exitCode, 2) << extra[0] << " " << extra[1];
        EXPECT_TRUE(r.out.empty()) << extra[0] << " " << extra[1];
    }
}

// An empty series is not an error: the status is 0 and the header is still printed, with the
// remark on the error stream.
TEST(KalmanCli, PredictWithoutSamplesSaysSo) {
    const ProcessResult r = Zembrol({"kalman", "--predict", "3"}, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Lines(r.out).size(), 1u);
    EXPECT_THAT(r.err, HasSubstr("nothing to predict"));
}

}  // namespace
}  // namespace zembrol::testing
