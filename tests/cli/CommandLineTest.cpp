// The tool as a whole: subcommand choice, help, version, and the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

using ::testing::HasSubstr;

TEST(CommandLineCli, WithoutSubcommandIsAUsageError) {
    const ProcessResult r = Zembrol({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("subcommand"));
}

TEST(CommandLineCli, HelpAndVersionSucceed) {
    const ProcessResult help = Zembrol({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"lowpass", "kalman", "demo"}) EXPECT_THAT(help.out, HasSubstr(command));
    EXPECT_EQ(Zembrol({"lowpass", "--help"}).exitCode, 0);
    const ProcessResult version = Zembrol({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Matches the major version only, so minor releases do not break the test.
    EXPECT_THAT(version.out, HasSubstr("zembrol 1."));
}

struct FullDiskCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string who;  // the message's prefix
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputErrorCli : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(OutputErrorCli, AWriteThatFailsIsReportedWithStatus1) {
    // /dev/full takes every open and refuses every write with ENOSPC.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ZEMBROL_EXE};
    // After the script, sh takes the first argument as $0 and the rest as $@, so the case's
    // arguments must follow the program's path. Because of exec the tool replaces the shell, and
    // the exit status is its own.
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv, GetParam().input);
    EXPECT_EQ(r.exitCode, 1);
    // The whole error output is compared, so a second message or a missing newline fails too.
    EXPECT_EQ(r.err, GetParam().who + ": cannot write the output: No space left on device\n");
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. With empty input kalman still has its header line to write, so the failure must be
// reported there as well.
INSTANTIATE_TEST_SUITE_P(
    Commands, OutputErrorCli,
    ::testing::Values(FullDiskCase{"demo", {"demo"}, "", "zembrol demo"},
                      FullDiskCase{"demoCsv", {"demo", "--csv"}, "", "zembrol demo"},
                      FullDiskCase{"lowpass", {"lowpass"}, "1\n2\n", "zembrol lowpass"},
                      FullDiskCase{"lowpassJson", {"lowpass", "--json"}, "1\n2\n", "zembrol lowpass"},
                      FullDiskCase{"kalman", {"kalman"}, "1\n2\n", "zembrol kalman"},
                      FullDiskCase{"kalmanHeaderOnly", {"kalman"}, "", "zembrol kalman"},
                      FullDiskCase{"formShow",
                                   {"form", "show", ZEMBROL_SOURCE_DIR "/tests/cli/data/two.zfm"},
                                   "",
                                   "zembrol form show"},
                      FullDiskCase{"help", {"--help"}, "", "zembrol"},
                      FullDiskCase{"subcommandHelp", {"kalman", "--help"}, "", "zembrol"},
                      FullDiskCase{"version", {"--version"}, "", "zembrol"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DemoCli, ReportsBothFiltersAndFindsTheTruePeriods) {
    const ProcessResult r = Zembrol({"demo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_THAT(r.out, HasSubstr("TLowPassFilter"));
    EXPECT_THAT(r.out, HasSubstr("TKalmanFiltering"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("not found")));
    // The word boundaries let words that merely contain these letters, such as "information",
    // pass.
    EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(\b(nan|inf)\b)"))) << r.out;
    // Deterministic: a second run prints the same report.
    EXPECT_EQ(Zembrol({"demo"}).out, r.out);
}

TEST(DemoCli, CommandLinePageShowsTheCurrentReport) {
    // The command line's page quotes the report as sample output; it must stay what the tool prints.
    std::ifstream file(ZEMBROL_SOURCE_DIR "/docs/cli.md");
    ASSERT_TRUE(file) << "docs/cli.md not found";
    std::vector<std::string> quoted;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (line == "    $ zembrol demo") {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (!line.empty() && line.rfind("    ", 0) != 0) break;
        quoted.push_back(line.empty() ? line : line.substr(4));
    }
    while (!quoted.empty() && quoted.back().empty()) quoted.pop_back();
    ASSERT_FALSE(quoted.empty()) << "no \"$ zembrol demo\" block in docs/cli.md";
    std::vector<std::string> printed;
    for (std::string line : Lines(Zembrol({"demo"}).out)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        printed.push_back(line);
    }
    EXPECT_EQ(quoted, printed) << "update the sample output in docs/cli.md";
}

TEST(DemoCli, CsvHasOneLinePerSample) {
    const ProcessResult r = Zembrol({"demo", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1025u);
    EXPECT_EQ(Fields(lines[0]).size(), Fields(lines[1024]).size());
    EXPECT_THAT(lines[0], ::testing::StartsWith("t,clean,clean_slope,noisy,"));
}

}  // namespace
}  // namespace zembrol::testing
