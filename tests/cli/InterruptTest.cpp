// SIGINT and SIGTERM sent to the real tool while it works: it stops where it can, with the status
// of the first signal, and never leaves a line of output cut, however many signals arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/ZembrolRunner.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct SignalCase {
    const char* name;
    std::vector<int> signals;  // sent back to back
    int status;                // 128 + the first one; 0: 130 or 143 (two kinds at once have no order)
};

const SignalCase kSignalCases[] = {
    {"int", {SIGINT}, 130},
    {"intTwice", {SIGINT, SIGINT}, 130},
    {"intFiveTimes", {SIGINT, SIGINT, SIGINT, SIGINT, SIGINT}, 130},
    {"term", {SIGTERM}, 143},
    {"termTwice", {SIGTERM, SIGTERM}, 143},
    {"intAndTerm", {SIGINT, SIGTERM, SIGINT}, 0},
};

void Send(ChildProcess& child, const std::vector<int>& signals) {
    for (int s : signals) child.Signal(s);
}

// Whether `signal` is in the signal mask `field` ("SigCgt", "SigPnd", ...) of /proc/PID/status.
bool InStatusMask(pid_t pid, std::string_view field, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Whether `signal` still waits to be taken by a thread of the process; once it no longer does, its
// handler has run or runs.
bool Pending(pid_t pid, int signal) {
    return InStatusMask(pid, "SigPnd", signal) || InStatusMask(pid, "ShdPnd", signal);
}

// Waits until none of `signals` is pending in the child any more (up to 30 s).
bool WaitUntilTaken(ChildProcess& child, const std::vector<int>& signals) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto anyPending = [&] {
        for (int s : signals)
            if (Pending(child.Pid(), s)) return true;
        return false;
    };
    while (anyPending()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::usleep(1000);
    }
    return true;
}

void ExpectStatus(const ProcessResult& r, int expected) {
    EXPECT_EQ(r.signal, 0) << "killed by a signal";
    if (expected == 0)
        EXPECT_TRUE(r.exitCode == 130 || r.exitCode == 143) << r.exitCode << " " << r.err;
    else
        EXPECT_EQ(r.exitCode, expected) << r.err;
}

// Every line is whole and has as many fields as the header.
void ExpectWholeCsvLines(const std::string& out, std::size_t fields) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "the last line is cut";
    for (const std::string& line : Lines(out)) ASSERT_EQ(Fields(line).size(), fields) << line;
}

class KalmanSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(KalmanSignalTest, StreamEndsAfterAWholeLine) {
    // Input faster than a pipe takes it: the signals land while lines are written.
    ChildProcess child(ZembrolArgs({"kalman", "--order", "1"}));
    std::string input;
    for (int i = 0; i < 1 << 20; ++i) input += "1.5\n";
    child.Write(input);
    ASSERT_TRUE(child.Pump(std::chrono::seconds(30), [&] { return child.Out().size() > (1 << 16); }));
    Send(child, GetParam().signals);
    const ProcessResult r = child.Wait(std::chrono::seconds(30));
    ExpectStatus(r, GetParam().status);
    ExpectWholeCsvLines(r.out, 5);
    EXPECT_THAT(r.err, HasSubstr("interrupted; the lines written so far are complete"));
}

TEST_P(KalmanSignalTest, PredictionStopsAfterAWholeLine) {
    // Two billion prediction steps would write for many minutes: the signal must end them.
    ChildProcess child(ZembrolArgs({"kalman", "--order", "1", "--predict", "2000000000"}));
    child.Write("1\n2\n3\n");
    child.CloseInput();
    ASSERT_TRUE(child.Pump(std::chrono::seconds(30), [&] { return child.Out().size() > (1 << 20); }));
    Send(child, GetParam().signals);
    const ProcessResult r = child.Wait(std::chrono::seconds(30));
    ExpectStatus(r, GetParam().status);
    ExpectWholeCsvLines(r.out, 5);
}

INSTANTIATE_TEST_SUITE_P(Signals, KalmanSignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A series long enough that its printing outlasts a pipe's buffer.
class LowpassPrintingSignalTest : public ::testing::TestWithParam<SignalCase> {
protected:
    static void SetUpTestSuite() {
        std::string input;
        for (int i = 0; i < 1 << 18; ++i) input += std::to_string((i * 7919) % 1000 * 0.001) + "\n";
        char path[] = "/tmp/zembrol-print-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fd);
        Path() = path;
    }
    static void TearDownTestSuite() { ::unlink(Path().c_str()); }
    static std::string& Path() {
        static std::string path;
        return path;
    }

    void StopWhilePrinting(std::initializer_list<std::string> args) {
        std::vector<std::string> argv = ZembrolArgs(args);
        argv.push_back(Path());
        const ProcessResult whole = RunProcess(argv);
        ASSERT_EQ(whole.exitCode, 0) << whole.err;

        ChildProcess child(argv);
        // The first output means the run is over and printing has begun; reading no further keeps
        // the tool blocked on the full pipe while the signals arrive.
        ASSERT_TRUE(child.Pump(std::chrono::seconds(60), [&] { return !child.Out().empty(); }));
        Send(child, GetParam().signals);
        // Taken while the output pipe is still full, so that the reading below cannot let the
        // printing run on to its end first.
        ASSERT_TRUE(WaitUntilTaken(child, GetParam().signals));
        const ProcessResult r = child.Wait(std::chrono::seconds(30));
        ExpectStatus(r, GetParam().status);
        EXPECT_THAT(r.err, HasSubstr("interrupted while printing; the lines written so far are complete"));
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n') << "the last line is cut";
        EXPECT_LT(r.out.size(), whole.out.size()) << "printing was not stopped";
        EXPECT_EQ(r.out, whole.out.substr(0, r.out.size())) << "not the start of the whole output";
    }
};

TEST_P(LowpassPrintingSignalTest, SeriesStopsAtALineBoundary) {
    StopWhilePrinting({"lowpass"});
}

TEST_P(LowpassPrintingSignalTest, JsonStopsAtALineBoundary) {
    StopWhilePrinting({"lowpass", "--json"});
}

INSTANTIATE_TEST_SUITE_P(Signals, LowpassPrintingSignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the process has a handler of its own for `signal`.
bool Catches(pid_t pid, int signal) {
    return InStatusMask(pid, "SigCgt", signal);
}

TEST(LowpassSignalTest, ASignalWhileReadingPrintsNothing) {
    ChildProcess child(ZembrolArgs({"lowpass"}));
    child.Write("1\n2\n");  // and the input stays open: the tool waits for more
    // A slow start (a sanitizer build on a busy machine) must not meet the signal's default effect.
    for (int wait = 0; wait < 3000 && !Catches(child.Pid(), SIGTERM); ++wait)
        child.Pump(std::chrono::milliseconds(10));
    ASSERT_TRUE(Catches(child.Pid(), SIGTERM));
    ASSERT_TRUE(child.WaitUntilInputRead(std::chrono::seconds(30)));  // the two lines are read
    Send(child, {SIGTERM, SIGTERM});
    const ProcessResult r = child.Wait(std::chrono::seconds(30));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("interrupted while reading; nothing written"));
}

// Ctrl-C while --columns still waits for its header is a stop, not a table without one.
TEST(LowpassSignalTest, ASignalBeforeTheColumnsHeaderIsAStop) {
    for (const char* command : {"lowpass", "kalman"}) {
        ChildProcess child(ZembrolArgs({command, "--columns"}));
        for (int wait = 0; wait < 3000 && !Catches(child.Pid(), SIGINT); ++wait)
            child.Pump(std::chrono::milliseconds(10));
        ASSERT_TRUE(Catches(child.Pid(), SIGINT));
        child.Pump(std::chrono::milliseconds(100));
        Send(child, {SIGINT});
        const ProcessResult r = child.Wait(std::chrono::seconds(30));
        EXPECT_EQ(r.exitCode, 130) << command << ": " << r.err;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_THAT(r.err, Not(HasSubstr("no header line"))) << command;
    }
}

TEST(LowpassSignalTest, AnArrayStoppedMidwayLeavesNoOutputFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zembrol-rows-signal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr std::size_t kRows = 3000, kLength = 2000;
    std::vector<double> flat(kRows * kLength);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = std::sin(0.01 * static_cast<double>(i % 7919));
    const std::string input = (dir / "rows.npy").string(), output = (dir / "out.npy").string();
    std::ofstream(input, std::ios::binary) << cli::EncodeNpy({kRows, kLength}, flat);

    ChildProcess child(ZembrolArgs({"lowpass", input, "-o", output, "--jobs", "2", "--progress"}));
    // The first count of series done: the rows are running, and most are still to come.
    ASSERT_TRUE(child.Pump(std::chrono::seconds(60),
                           [&] { return child.Err().find(" series") != std::string::npos; }));
    Send(child, {SIGINT});
    const ProcessResult r = child.Wait(std::chrono::seconds(60));
    ExpectStatus(r, 130);
    EXPECT_THAT(r.err, HasSubstr("nothing written"));
    // Neither the output nor a temporary file beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"rows.npy"});
    std::filesystem::remove_all(dir);
}

// A run killed outright (SIGKILL, no handler runs) leaves no temporary output behind: not the
// file of an array's rows, whose whole size is reserved at the start.
TEST(LowpassSignalTest, AKilledRunLeavesNothingBehind) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zembrol-rows-kill-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    constexpr std::size_t kRows = 3000, kLength = 2000;
    std::vector<double> flat(kRows * kLength);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = std::sin(0.01 * static_cast<double>(i % 7919));
    const std::string input = (dir / "rows.npy").string();
    std::ofstream(input, std::ios::binary) << cli::EncodeNpy({kRows, kLength}, flat);
    const std::vector<std::vector<std::string>> runs = {
        {"lowpass", input, "-o", (dir / "out.npy").string(), "--jobs", "2", "--progress"},
    };
    for (const std::vector<std::string>& args : runs) {
        std::vector<std::string> argv{ZEMBROL_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess child(argv);
        ASSERT_TRUE(child.Pump(std::chrono::seconds(60),
                               [&] { return child.Err().find(" series") != std::string::npos; }));
        Send(child, {SIGKILL});
        const ProcessResult r = child.Wait(std::chrono::seconds(60));
        EXPECT_EQ(r.signal, SIGKILL);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (!entry.is_directory()) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"rows.npy"}) << args[3];
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zembrol::testing
