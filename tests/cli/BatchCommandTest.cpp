// `zembrol lowpass FILE... --out-dir DIR` on the real tool: each output equals the run of its input
// alone, a bad input costs only its own output, and no signal leaves a half-written file behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ZembrolRunner.hpp"
#include "tests/support/TempPath.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// "s7.txt"; built in steps, where GCC 12 sees a false overlap in "s" + std::to_string(i) + ".txt".
std::string Numbered(int i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".txt";
    return name;
}

class BatchCommandTest : public ::testing::Test {
protected:
    // A series of `n` samples with a spike, under `name` in the test's directory.
    std::string Series(const std::string& name, int n, double period = 17) {
        std::ostringstream text;
        // 17 significant digits let a double survive the trip through text unchanged.
        text.precision(17);
        // The spike sits at index n / 2 in integer division: index 150 for 300 samples, 2 for 5,
        // and 0 for a single sample, whose value is then 6.
        for (int i = 0; i < n; ++i) text << std::sin(i / period) + (i == n / 2 ? 6.0 : 0.0) << "\n";
        return Write(name, text.str());
    }
    std::string Write(const std::string& name, const std::string& text) {
        // The name may hold a subdirectory, as "sub/c" does, so the parent is made first.
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path reaches a child process. Binary mode keeps line ends such as "\r\n" as
        // given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static std::string Read(const fs::path& path) {
        // A file that cannot be opened reads as an empty string, the same as an empty file. Where
        // an output may be empty, check with Names that it exists.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in `at`, temporary ones included.
    static std::vector<std::string> Names(const fs::path& at) {
        std::vector<std::string> names;
        // A directory that does not exist gives the same empty list as an empty one, so a caller
        // can expect "no outputs" without knowing whether the tool got as far as making it.
        if (fs::exists(at))
            for (const auto& entry : fs::directory_iterator(at))
                names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting lets tests compare with a literal
        // list, which must be sorted as well.
        std::sort(names.begin(), names.end());
        return names;
    }
    static ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ZEMBROL_EXE);
        return RunProcess(args);
    }

    const test_support::TTempPath scratch{"zembrol-batch-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path dir = scratch.FreshDir();
};

// One way to call the batch. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct OutputCase {
    const char* name;
    std::vector<std::string> jobs;      // for the batch only
    std::vector<std::string> settings;  // for the batch and each run alone
    const char* extension;
};

class BatchOutputTest : public BatchCommandTest, public ::testing::WithParamInterface<OutputCase> {};

// The jobs options go to the batch alone, so equality with the single runs also shows that the
// number of jobs does not change the result. The inputs include a file without an extension, one
// sample, and a file with no samples at all.
TEST_P(BatchOutputTest, EachOutputIsTheRunOfItsInputAlone) {
    const std::vector<std::string> inputs{Series("a.txt", 300), Series("b.dat", 1000, 40), Series("sub/c", 5),
                                          Series("d.txt", 1), Write("empty.txt", "# nothing\n")};
    const std::string out = (dir / "out").string();
    std::vector<std::string> args{"lowpass", "--out-dir", out};
    args.insert(args.end(), GetParam().jobs.begin(), GetParam().jobs.end());
    args.insert(args.end(), GetParam().settings.begin(), GetParam().settings.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ProcessResult batch = Run(args);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(batch.out, "");
    // The exact list proves that the output of the empty input exists and that no temporary file
    // remains. The output keeps the stem and drops the directory: "sub/c" becomes "c.txt" or
    // "c.json", so the inputs need distinct stems.
    EXPECT_EQ(Names(out),
              (std::vector<std::string>{
                  std::string("a") + GetParam().extension, std::string("b") + GetParam().extension,
                  std::string("c") + GetParam().extension, std::string("d") + GetParam().extension,
                  std::string("empty") + GetParam().extension}));
    for (const std::string& input : inputs) {
        std::vector<std::string> alone{"lowpass"};
        alone.insert(alone.end(), GetParam().settings.begin(), GetParam().settings.end());
        alone.push_back(input);
        const ProcessResult single = Run(alone);
        ASSERT_EQ(single.exitCode, 0) << single.err;
        EXPECT_EQ(Read(fs::path(out) / (fs::path(input).stem().string() + GetParam().extension)), single.out)
            << input;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOutputTest,
    ::testing::Values(OutputCase{"text", {}, {}, ".txt"}, OutputCase{"oneJob", {"--jobs", "1"}, {}, ".txt"},
                      OutputCase{
                          "threeJobs", {"--jobs", "3"}, {"--mode", "lowpass", "--bandwidth", "0.2"}, ".txt"},
                      OutputCase{"json", {}, {"--json", "--resolution", "3"}, ".json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCommandTest, OneInputWithJobsIsItsRunOnThatManyThreads) {
    const std::string input = Series("one.txt", 5000);
    const ProcessResult batch = Run({"lowpass", "--jobs", "2", "--out-dir", (dir / "out").string(), input});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const ProcessResult single = Run({"lowpass", "--jobs", "2", input});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(Read(dir / "out" / "one.txt"), single.out);
    // Together with the check above, this ties the batch output to the one-thread run as well.
    EXPECT_EQ(single.out, Run({"lowpass", "--jobs", "1", input}).out);
}

TEST_F(BatchCommandTest, BadInputsAreNamedAndTheOthersFinish) {
    // One good input stands before the two bad ones and one after them, so finishing both shows
    // that a failure does not end the batch.
    const std::string good1 = Series("good1.txt", 200), good2 = Series("good2.txt", 300);
    const std::string bad = Write("bad.txt", "1\n2\nabc\n4\n");
    const std::string missing = (dir / "missing.txt").string();
    const std::string out = (dir / "out").string();
    const ProcessResult r = Run({"lowpass", "--jobs", "2", "--out-dir", out, good1, bad, missing, good2});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(bad + ":3: not a number: \"abc\""));
    EXPECT_THAT(r.err, HasSubstr(missing + ": "));
    // The summary names the failures in command-line order, although two jobs may meet them in
    // either order.
    EXPECT_THAT(r.err, HasSubstr("2 of 4 inputs failed: " + bad + ", " + missing + "\n"));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"good1.txt", "good2.txt"}));
    EXPECT_EQ(Read(fs::path(out) / "good2.txt"), Run({"lowpass", good2}).out);
}

TEST_F(BatchCommandTest, NpyInputsGiveNpyOutputsOfTheirShape) {
    // Beside a text input and a malformed file: each array's output is the one of its run alone.
    std::vector<double> wave(700), rows(3 * 256);
    for (std::size_t t = 0; t < wave.size(); ++t) wave[t] = std::sin(t / 13.0) + (t == 99 ? 5.0 : 0.0);
    for (std::size_t t = 0; t < rows.size(); ++t) rows[t] = std::cos(t / (5.0 + t / 256)) * (t % 7);
    const std::string one = Write("one.npy", cli::EncodeNpy({wave.size()}, wave));
    const std::string three = Write("three.npy", cli::EncodeNpy({3, 256}, rows));
    const std::string text = Series("text.txt", 400);
    const std::string bad = Write("bad.npy", std::string("\x93NUMPY\x01\x00\x04\x00{}\n", 14));
    const std::string out = (dir / "out").string();
    const ProcessResult batch = Run({"lowpass", "--jobs", "3", "--out-dir", out, one, bad, three, text});
    EXPECT_EQ(batch.exitCode, 2);
    EXPECT_THAT(batch.err, HasSubstr(bad + ": "));
    EXPECT_THAT(batch.err, HasSubstr("1 of 4 inputs failed: " + bad + "\n"));
    EXPECT_EQ(Names(out), (std::vector<std::string>{"one.npy", "text.txt", "three.npy"}));
    for (const std::string& input : {one, three}) {
        const std::string alone = (dir / "alone.npy").string();
        const ProcessResult single = Run({"lowpass", input, "-o", alone});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        EXPECT_EQ(Read(fs::path(out) / fs::path(input).filename()), Read(alone)) << input;
    }
    EXPECT_EQ(Read(fs::path(out) / "text.txt"), Run({"lowpass", text}).out);
    // The only input: its rows share the cores, with the same bits.
    const ProcessResult only = Run({"lowpass", "--out-dir", (dir / "only").string(), three});
    ASSERT_EQ(only.exitCode, 0) << only.err;
    EXPECT_EQ(Read(dir / "only" / "three.npy"), Read(fs::path(out) / "three.npy"));
}

// Arrays with a zero dimension hold no values and cost nothing, however long the other one is
// (10^12 empty rows ran for forty minutes; a batch of one with no rows divided by zero).
TEST_F(BatchCommandTest, EmptyArraysGiveEmptyOutputsAtOnce) {
    struct Case {
        std::vector<std::size_t> shape;
        std::vector<std::size_t> kalmanShape;  // of the rows of `kalman --order 1`
    };
    const Case cases[] = {
        {{0, 5}, {0, 5, 5}},
        {{1000000000000, 0}, {1000000000000, 0, 5}},
        {{0}, {0, 5}},
    };
    const std::string text = Series("text.txt", 50);
    for (const Case& c : cases) {
        const std::string empty = Write("empty.npy", cli::NpyHeader(c.shape));
        for (const char* command : {"lowpass", "kalman"}) {
            const bool kalman = std::string(command) == "kalman";
            const std::vector<std::size_t> expected = kalman ? c.kalmanShape : c.shape;
            const std::string alone = (dir / "alone.npy").string();
            const std::string setting = kalman ? "--order=1" : "--mode=lowpass";
            const ProcessResult single = Run({command, setting, empty, "-o", alone});
            ASSERT_EQ(single.exitCode, 0) << command << " " << cli::ShapeText(c.shape) << ": " << single.err;
            EXPECT_EQ(Read(alone), cli::NpyHeader(expected)) << command << " " << cli::ShapeText(c.shape);
            const std::string out = (dir / "out").string();
            fs::remove_all(out);
            const ProcessResult batch = Run({command, setting, "--jobs", "4", "--out-dir", out, text, empty});
            ASSERT_EQ(batch.exitCode, 0) << command << " " << cli::ShapeText(c.shape) << ": " << batch.err;
            EXPECT_EQ(Names(out), (std::vector<std::string>{"empty.npy", kalman ? "text.csv" : "text.txt"}));
            EXPECT_EQ(Read(fs::path(out) / "empty.npy"), cli::NpyHeader(expected)) << command;
        }
    }
}

TEST_F(BatchCommandTest, KalmanGivesEachInputTheRunOfItAlone) {
    std::vector<double> rows(2 * 300);
    for (std::size_t t = 0; t < rows.size(); ++t) rows[t] = std::sin(t / 9.0) * (1.0 + t % 300 / 100.0);
    const std::string one =
        Write("one.npy", cli::EncodeNpy({300}, std::vector<double>(rows.begin(), rows.begin() + 300)));
    const std::string two = Write("two.npy", cli::EncodeNpy({2, 300}, rows));
    const std::string text = Series("text.txt", 400), short_ = Series("sub/short", 3);
    const std::string bad = Write("bad.txt", "1\n2\nx\n");
    const std::string out = (dir / "out").string();
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"--order", "1", "--predict", "2"},
          std::vector<std::string>{"--mode", "window", "--order", "3", "--teach", "5"}}) {
        fs::remove_all(out);
        std::vector<std::string> args{"kalman", "--jobs", "3", "--progress", "--out-dir", out,
                                      one,      text,     bad, two,          short_};
        args.insert(args.begin() + 1, settings.begin(), settings.end());
        const ProcessResult batch = Run(args);
        EXPECT_EQ(batch.exitCode, 2);
        EXPECT_THAT(batch.err, HasSubstr(bad + ":3: not a number: \"x\""));
        EXPECT_THAT(batch.err, HasSubstr("zembrol kalman: 5/5 series"));
        EXPECT_THAT(batch.err, HasSubstr("1 of 5 inputs failed: " + bad + "\n"));
        EXPECT_EQ(Names(out), (std::vector<std::string>{"one.npy", "short.csv", "text.csv", "two.npy"}));
        for (const std::string& input : {one, two}) {
            const std::string alone = (dir / "alone.npy").string();
            std::vector<std::string> single{"kalman", input, "-o", alone};
            single.insert(single.begin() + 1, settings.begin(), settings.end());
            ASSERT_EQ(Run(single).exitCode, 0);
            EXPECT_EQ(Read(fs::path(out) / fs::path(input).filename()), Read(alone)) << input;
        }
        for (const std::string& input : {text, short_}) {
            std::vector<std::string> single{"kalman", input};
            single.insert(single.begin() + 1, settings.begin(), settings.end());
            EXPECT_EQ(Read(fs::path(out) / (fs::path(input).stem().string() + ".csv")), Run(single).out)
                << input;
        }
    }
    // With --columns, each table gives the CSV of its columns.
    const std::string table = Write("table.csv", "a,b\n1,10\n2,20\n3,\n");
    const ProcessResult columns =
        Run({"kalman", "--columns", "--out-dir", (dir / "columns").string(), table, text});
    ASSERT_EQ(columns.exitCode, 0) << columns.err;
    EXPECT_EQ(Read(dir / "columns" / "table.csv"), Run({"kalman", "--columns", table}).out);
    EXPECT_EQ(Read(dir / "columns" / "text.csv"), Run({"kalman", "--columns", text}).out);
}

TEST_F(BatchCommandTest, ProgressCountsTheSeries) {
    std::vector<std::string> args{"lowpass", "--progress", "--out-dir", (dir / "out").string()};
    for (int i = 0; i < 5; ++i) args.push_back(Series(Numbered(i), 100 + i));
    const ProcessResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("zembrol lowpass: 5/5 series\n"));
}

TEST_F(BatchCommandTest, RefusedBeforeAnythingRuns) {
    const std::string a = Series("a.txt", 50), b = Series("b.txt", 50), otherA = Series("x/a.csv", 50);
    const std::string out = (dir / "out").string();
    const std::string before = Read(a);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"lowpass", a, b}, "2 inputs need --out-dir DIR"},
        {{"lowpass", "--out-dir", out, a, otherA}, "would both write"},
        {{"lowpass", "--out-dir", out, a, a}, "would both write"},
        {{"lowpass", "--out-dir", dir.string(), a}, "would replace the input"},
        {{"lowpass", "--out-dir", out, a, "-"}, "standard input cannot be one of several inputs"},
        {{"lowpass", "--out-dir", out}, "--out-dir needs the input files"},
        {{"lowpass", "--out-dir", out, "--plot", (dir / "p.png").string(), a}, "not a batch"},
        {{"lowpass", "--out-dir", a, b}, "cannot make the output directory"},
        {{"lowpass", "--out-dir", out, "-o", (dir / "x.npy").string(), a}, "not a batch"},
        {{"lowpass", "--out-dir", out, "--json", a, (dir / "x.npy").string()}, "--json takes text inputs"},
        {{"lowpass", "--out-dir", out, "--columns", (dir / "x.npy").string()}, "--columns takes text inputs"},
        {{"lowpass", "--out-dir", out, "--jobs", "0", a}, "--jobs"},
        {{"kalman", a, b}, "2 inputs need --out-dir DIR"},
        {{"kalman", "--out-dir", out}, "--out-dir needs the input files"},
        {{"kalman", "--out-dir", out, a, "-"}, "standard input cannot be one of several inputs"},
        {{"kalman", "--out-dir", out, "--time", a, b}, "not a batch"},
        {{"kalman", "--out-dir", out, "--columns", a, (dir / "x.npy").string()},
         "--columns takes text inputs"},
        {{"kalman", "--out-dir", out, "--columns", "--predict", "1", a}, "--predict does not go with it"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(Names(out), std::vector<std::string>{}) << c.message;
    }
    EXPECT_EQ(Read(a), before) << "an input was replaced";
}

// An output that cannot be written is a write failure (status 1, "cannot write"), as in a run of
// one input; a bad input beside it is still named, and the other outputs are written.
TEST_F(BatchCommandTest, AnOutputThatCannotBeWrittenIsAWriteFailure) {
    const std::string a = Series("a.txt", 50), b = Series("b.txt", 60), c = Series("c.txt", 70);
    const std::string bad = Write("bad.txt", "1\nx\n");
    // A directory where one output belongs, a full disk where another goes.
    fs::create_directories(dir / "out" / "a.txt");
    fs::create_symlink("/dev/full", dir / "out" / "c.txt");
    const ProcessResult r = Run({"lowpass", "--out-dir", (dir / "out").string(), a, b, c});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr((dir / "out" / "a.txt").string() + ": cannot write the output: Is a directory"));
    EXPECT_THAT(r.err, HasSubstr((dir / "out" / "c.txt").string() +
                                 ": cannot write the output: No space left on device"));
    EXPECT_THAT(r.err, HasSubstr("cannot write 2 of 3 outputs: " + (dir / "out" / "a.txt").string() + ", " +
                                 (dir / "out" / "c.txt").string() + "\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("inputs failed")));
    EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "a.txt"));

    fs::create_directories(dir / "out" / "a.csv");
    const ProcessResult both = Run({"kalman", "--out-dir", (dir / "out").string(), bad, a});
    EXPECT_EQ(both.exitCode, 1) << both.err;
    EXPECT_THAT(both.err, HasSubstr("1 of 2 inputs failed: " + bad + "\n"));
    EXPECT_THAT(both.err, HasSubstr("cannot write 1 of 2 outputs: " + (dir / "out" / "a.csv").string()));
    fs::remove_all(dir / "out");
    const ProcessResult onlyBad = Run({"kalman", "--out-dir", (dir / "out").string(), bad, a});
    EXPECT_EQ(onlyBad.exitCode, 2) << onlyBad.err;
}

TEST_F(BatchCommandTest, ASignalLeavesOnlyWholeOutputs) {
    // Runs long enough (2^21 bins each) that the signal finds some of them under way.
    std::vector<std::string> inputs;
    // The periods run from 20 to 35, so the inputs differ and an output stored under the wrong
    // name would not match its own run.
    for (int i = 0; i < 16; ++i) inputs.push_back(Series(Numbered(i), 1 << 15, 20 + i));
    const std::string out = (dir / "out").string();
    for (const int signal : {SIGINT, SIGTERM}) {
        // Outputs of the SIGINT round would otherwise count towards the SIGTERM round.
        fs::remove_all(out);
        std::vector<std::string> argv =
            ZembrolArgs({"lowpass", "--resolution", "7", "--jobs", "2", "--progress", "--out-dir", out});
        argv.insert(argv.end(), inputs.begin(), inputs.end());
        ChildProcess child(argv);
        // Waiting for the first finished series before signalling is what makes the lower bound on
        // the number of outputs below hold. A fixed delay could strike before any output or after
        // the last.
        ASSERT_TRUE(child.Pump(std::chrono::seconds(120), [&] {
            return child.Err().find("1/16 series") != std::string::npos;
        })) << child.Err();
        child.Signal(signal);
        const ProcessResult r = child.Wait(std::chrono::seconds(60));
        // The tool must catch the signal and exit by itself, with 130 for SIGINT and 143 for
        // SIGTERM, rather than be killed by it.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
        EXPECT_THAT(r.err, HasSubstr("interrupted; "));
        EXPECT_THAT(r.err, HasSubstr("none partial"));
        const std::vector<std::string> names = Names(out);
        EXPECT_GE(names.size(), 1u);
        EXPECT_LT(names.size(), inputs.size()) << "the batch was not stopped";
        for (const std::string& name : names) {
            ASSERT_THAT(name, Not(HasSubstr(".part"))) << "a temporary file is left";
            // The inputs end in ".txt" like the outputs, so an output's name is also the name of
            // its input in `dir`. A temporary name would break this, hence the ASSERT before it.
            const ProcessResult alone = Run({"lowpass", "--resolution", "7", (dir / name).string()});
            EXPECT_EQ(Read(fs::path(out) / name), alone.out) << name;
        }
    }
}

// Three columns of 300, 120 and 7 samples, as CSV and as one series file each.
class ColumnsTest : public BatchCommandTest {
protected:
    void SetUp() override {
        BatchCommandTest::SetUp();
        const std::size_t lengths[] = {300, 120, 7};
        std::vector<std::ostringstream> series(3);
        std::ostringstream csv;
        csv.precision(17);
        csv << "wave, ramp ,short\r\n";
        for (std::size_t r = 0; r < lengths[0]; ++r) {
            const double values[] = {std::sin(r / 9.0) + (r == 150 ? 5.0 : 0.0), 0.25 * r, 1.0 / (r + 1)};
            for (std::size_t c = 0; c < 3; ++c) {
                if (c > 0) csv << ",";
                if (r >= lengths[c]) continue;
                csv << values[c];
                series[c].precision(17);
                series[c] << values[c] << "\n";
            }
            csv << (r == 3 ? "\n# a comment\n" : "\n");
        }
        csvPath = Write("table.csv", csv.str());
        for (std::size_t c = 0; c < 3; ++c) seriesPaths.push_back(Write(names[c] + ".txt", series[c].str()));
    }
    const std::vector<std::string> names{"wave", "ramp", "short"};
    std::string csvPath;
    std::vector<std::string> seriesPaths;
};

TEST_F(ColumnsTest, LowpassFiltersEachColumnAsItsOwnSeries) {
    const ProcessResult r = Run({"lowpass", "--columns", "--mode", "lowpass", csvPath});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = Lines(r.out);
    // The header plus 300 rows, as many as the longest column has.
    ASSERT_EQ(rows.size(), 301u);
    EXPECT_EQ(rows[0], "wave, ramp ,short");
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<std::string> alone =
            Lines(Run({"lowpass", "--mode", "lowpass", seriesPaths[c]}).out);
        for (std::size_t i = 0; i < 300; ++i) {
            const std::string cell = Fields(rows[i + 1]).at(c);
            // Lowpass on a single series prints no header, so sample i is line i there but row i +
            // 1 here. Past a column's end the cell must be empty: for "short", from i = 7 on.
            ASSERT_EQ(cell, i < alone.size() ? alone[i] : "") << names[c] << " row " << i;
        }
    }
    // In a batch, the same CSV into DIR/NAME.csv.
    const ProcessResult batch =
        Run({"lowpass", "--columns", "--mode", "lowpass", "--out-dir", (dir / "out").string(), csvPath});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(Read(dir / "out" / "table.csv"), r.out);
}

TEST_F(ColumnsTest, KalmanGivesEachColumnItsOwnFilter) {
    const ProcessResult r = Run({"kalman", "--columns", "--order", "1", "--teach", "3", csvPath});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 301u);
    EXPECT_EQ(rows[0],
              "wave.post0,wave.post1,wave.prio0,wave.prio1,ramp.post0,ramp.post1,ramp.prio0,ramp.prio1,"
              "short.post0,short.post1,short.prio0,short.prio1");
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<std::string> alone =
            Lines(Run({"kalman", "--order", "1", "--teach", "3", seriesPaths[c]}).out);
        for (std::size_t i = 0; i < 300; ++i) {
            const std::vector<std::string> cells = Fields(rows[i + 1]);
            ASSERT_EQ(cells.size(), 12u);
            for (std::size_t j = 0; j < 4; ++j) {
                // The single run has a header line and a leading field that the table lacks, hence
                // i + 1 and j + 1. Order 1 gives four fields per column, so field j of column c is
                // cell 4 * c + j: "ramp.prio0" is 4 * 1 + 2 = 6.
                const std::string expected = i + 1 < alone.size() ? Fields(alone[i + 1]).at(j + 1) : "";
                ASSERT_EQ(cells[4 * c + j], expected) << names[c] << " row " << i << " field " << j;
            }
        }
    }
}

TEST_F(ColumnsTest, KalmanStreamsRowByRow) {
    ChildProcess child(ZembrolArgs({"kalman", "--columns", "--order", "0"}));
    child.Write("x,y\n1,2\n");
    // The input is still open here, so the header and first row arrive only if the tool writes and
    // flushes a row as it reads it.
    ASSERT_TRUE(child.Pump(std::chrono::seconds(30), [&] { return Lines(child.Out()).size() == 2; }))
        << "the first row did not come before the input ended: " << child.Out();
    // The empty cell ends column y, whose two fields are then empty in the last row, while x goes
    // on.
    child.Write("3,\n");
    ASSERT_TRUE(child.Pump(std::chrono::seconds(30), [&] { return Lines(child.Out()).size() == 3; }));
    const ProcessResult r = child.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x.post0,x.prio0,y.post0,y.prio0\n1,1,2,2\n3,3,,\n");
}

TEST_F(ColumnsTest, BadTablesNameTheLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"a,b\n1,2,3\n", "bad.csv:2: 3 cells; the header names 2 columns"},
        {"a,b\n1,\"2\n", "bad.csv:2: a quote opened in field 2 is not closed on its line"},
        {"\"a\"x,b\n", "bad.csv:1: text after the closing quote of field 1"},
        {"a\r1\r2\r", "bad.csv:1: lines end in CR alone; give the file LF or CRLF line ends"},
        {"a\n1\n" + std::string(std::size_t{1} << 21, '1') + "\n",
         "bad.csv:3: line longer than 1048576 bytes"},
        {"a,b\n1,x\n", "bad.csv:2: column \"b\": not a number: \"x\""},
        {"a,,b\n", "bad.csv:1: column 2 of the header has no name"},
        {"# only a comment\n", "bad.csv: no header line"},
    };
    for (const Case& c : cases) {
        const std::string bad = Write("bad.csv", c.text);
        for (const char* command : {"lowpass", "kalman"}) {
            const ProcessResult r = Run({command, "--columns", bad});
            EXPECT_EQ(r.exitCode, 2) << command << " " << c.message;
            EXPECT_THAT(r.err, HasSubstr(c.message)) << command;
        }
    }
    EXPECT_EQ(Run({"lowpass", "--columns", "--json", csvPath}).exitCode, 2);
    EXPECT_EQ(Run({"kalman", "--columns", "--predict", "3", csvPath}).exitCode, 2);
}

// An empty cell or an empty line is a missing value of its row: every input row gives one output
// row, and the values on either side of a gap stay in their rows.
TEST_F(ColumnsTest, MissingCellsKeepTheirRows) {
    const std::string table = Write("gaps.csv", "a,b\n1,2\n\n3,\n# a comment\n,4\n5\n");
    // Each filter sees its column's values only (order 0 with its teaching length follows them).
    const ProcessResult kalman = Run({"kalman", "--columns", "--order", "0", table});
    ASSERT_EQ(kalman.exitCode, 0) << kalman.err;
    EXPECT_EQ(kalman.out, "a.post0,a.prio0,b.post0,b.prio0\n1,1,2,2\n,,,\n3,3,,\n,,4,4\n5,5,,\n");

    const ProcessResult lowpass = Run({"lowpass", "--columns", "--mode", "none", table});
    ASSERT_EQ(lowpass.exitCode, 0) << lowpass.err;
    const std::vector<std::string> rows = Lines(lowpass.out);
    ASSERT_EQ(rows.size(), 6u) << lowpass.out;
    // Column a has a gap inside (NaN, which the run spreads); b ends after its last value.
    EXPECT_EQ(Fields(rows[5]).size(), 2u);
    EXPECT_EQ(Fields(rows[5])[1], "");
    EXPECT_EQ(Fields(rows[4])[1].empty(), false);
    // Blank lines before the header are no rows.
    const ProcessResult lead = Run({"kalman", "--columns", "--order", "0", Write("lead.csv", "\n\nx\n1\n")});
    EXPECT_EQ(lead.out, "x.post0,x.prio0\n1,1\n") << lead.err;
}

// A header in RFC 4180 form: a quoted name holds commas and doubled quotes, and the names written
// back are quoted the same way.
TEST_F(ColumnsTest, QuotedHeaderNames) {
    const std::string table = Write("quoted.csv", "\"x,y\", \"say \"\"hi\"\"\" ,plain\n1,2,3\n");
    const ProcessResult kalman = Run({"kalman", "--columns", "--order", "0", table});
    ASSERT_EQ(kalman.exitCode, 0) << kalman.err;
    EXPECT_EQ(Lines(kalman.out).at(0),
              "\"x,y.post0\",\"x,y.prio0\",\"say \"\"hi\"\".post0\",\"say \"\"hi\"\".prio0\",plain.post0,"
              "plain.prio0");
    EXPECT_EQ(Lines(kalman.out).at(1), "1,1,2,2,3,3");
    const ProcessResult lowpass = Run({"lowpass", "--columns", "--mode", "none", table});
    ASSERT_EQ(lowpass.exitCode, 0) << lowpass.err;
    EXPECT_EQ(Lines(lowpass.out).at(0), "\"x,y\", \"say \"\"hi\"\"\" ,plain");
    EXPECT_EQ(Fields(Lines(lowpass.out).at(1)).size(), 3u);
}

}  // namespace
}  // namespace zembrol::testing
