// The options of the command line, as a user types them: values read as the data are, names spelled
// as documented, each option once, messages that say what was expected, defaults in the help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

using ::testing::HasSubstr;

// One refused command line. The message must match in full, unlike a search for a substring; the
// closing hint about --help is added by the test.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the first line on standard error
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedOptionTest : public ::testing::TestWithParam<RefusedCase> {};

// The data on standard input are valid, so a refusal can only come from the arguments. Standard
// error is compared as a whole, which also rules out a second message or a stray warning.
TEST_P(RefusedOptionTest, IsAUsageErrorThatSaysWhatWasExpected) {
    // Built by hand because ZembrolArgs takes an initializer list, which cannot be made from the
    // vector in the parameter.
    std::vector<std::string> argv{ZEMBROL_EXE};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ProcessResult r = RunProcess(argv, "1\n2\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().message + "\nRun with --help for more information.\n");
}

// The message quotes the value as typed, so "1e12" is not shown expanded: it is a whole number,
// but lies above 2147483647, the largest 32-bit int. Both orders of the two overshoot flags must
// give the same text. In "escaped" the cut comes after 40 characters of the original, before
// escaping: the escape byte, "[2J" and the byte \xff make 5, so 35 of the 60 w's remain. A near
// miss such as "lowpas" gets a suggestion, while "plot" resembles no command and gets only the
// list.
const RefusedCase kRefused[] = {
    // Whole numbers: the range spelled out, whatever the text.
    {"teachNegative",
     {"kalman", "--teach", "-5"},
     "--teach: expected a whole number from 0 to 2147483647, found \"-5\""},
    {"predictWord",
     {"kalman", "--predict", "abc"},
     "--predict: expected a whole number from 0 to 2147483647, found \"abc\""},
    {"predictTooLarge",
     {"kalman", "--predict", "1e12"},
     "--predict: expected a whole number from 0 to 2147483647, found \"1e12\""},
    {"orderFraction",
     {"kalman", "--order", "2.5"},
     "--order: expected a whole number from 0 to 10, found \"2.5\""},
    {"orderHex",
     {"kalman", "--order", "0x2"},
     "--order: expected a whole number from 0 to 10, found \"0x2\""},
    {"resolutionAbove",
     {"lowpass", "--resolution", "11"},
     "--resolution: expected a whole number from 1 to 10, found \"11\""},
    {"repeatZero",
     {"lowpass", "--repeat", "0"},
     "--repeat: expected a whole number from 1 to 1000000, found \"0\""},
    // Numbers: what a data line may hold, and no more.
    {"bandwidthHex",
     {"lowpass", "--bandwidth", "0x1"},
     "--bandwidth: expected a number from 0 to 1, found \"0x1\""},
    {"bandwidthNan",
     {"lowpass", "--bandwidth", "nan"},
     "--bandwidth: expected a number from 0 to 1, found \"nan\""},
    {"bandwidthComma",
     {"lowpass", "--bandwidth", "0,5"},
     "--bandwidth: expected a number from 0 to 1, found \"0,5\""},
    // Names: as documented, lower case, no numbers.
    {"modeNumber", {"lowpass", "--mode", "1"}, "--mode: expected none, lowpass or noise, found \"1\""},
    {"modeUpperCase",
     {"lowpass", "--mode", "LOWPASS"},
     "--mode: expected none, lowpass or noise, found \"LOWPASS\""},
    {"noiseDegreeNumber",
     {"lowpass", "--noise-degree", "0"},
     "--noise-degree: expected small, medium or large, found \"0\""},
    {"suppressionCapital",
     {"lowpass", "--suppression", "Large"},
     "--suppression: expected small, medium or large, found \"Large\""},
    {"kalmanModeNumber", {"kalman", "--mode", "1"}, "--mode: expected recursive or window, found \"1\""},
    // Each option once; the two overshoot flags exclude each other.
    {"overshootBoth", {"lowpass", "--overshoot", "--no-overshoot"}, "--overshoot excludes --no-overshoot"},
    {"overshootBothReversed",
     {"lowpass", "--no-overshoot", "--overshoot"},
     "--overshoot excludes --no-overshoot"},
    {"overshootTwice",
     {"lowpass", "--overshoot", "--overshoot"},
     "--overshoot: At Most 1 required but received 2"},
    {"noOvershootTwice",
     {"lowpass", "--no-overshoot", "--no-overshoot"},
     "--no-overshoot: At Most 1 required but received 2"},
    {"resolutionTwice",
     {"lowpass", "--resolution", "2", "--resolution", "3"},
     "--resolution: At Most 1 required but received 2"},
    // A value that would reach the terminal raw is escaped and cut short.
    {"escaped",
     {"kalman", "--mode", "\x1b[2J\xff" + std::string(60, 'w')},
     "--mode: expected recursive or window, found \"\\x1b[2J\\xff" + std::string(35, 'w') + "...\""},
    // A mistyped command is named, with the nearest one.
    {"commandTypo",
     {"lowpas", "x"},
     "zembrol: unknown command \"lowpas\"; did you mean \"lowpass\"? (commands: lowpass, kalman, demo, "
     "form)"},
    {"formCommandTypo",
     {"form", "shw", "x"},
     "zembrol form: unknown command \"shw\"; did you mean \"show\"? (commands: show, new)"},
    {"commandUnlike", {"plot"}, "zembrol: unknown command \"plot\" (commands: lowpass, kalman, demo, form)"},
};
// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique within the suite, so each name in the table has to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedOptionTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Two spellings of the same settings, compared by what the tool prints for them.
struct SameAsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> canonical;  // the same settings as documented
};

void PrintTo(const SameAsCase& c, std::ostream* os) {
    *os << c.name;
}

class AcceptedOptionTest : public ::testing::TestWithParam<SameAsCase> {};

// Shows that a spelling is read with the right value, not merely accepted: both command lines get
// the same series and must print the same bytes.
TEST_P(AcceptedOptionTest, ReadsAsDataLinesDo) {
    std::string input;
    // Values from 0 to 10 in a repeating pattern, with 30 added to every 50th, so there are
    // outliers for the clipping options to act on.
    for (int i = 0; i < 200; ++i) input += std::to_string((i * 37) % 11 + (i % 50 == 0 ? 30 : 0)) + "\n";
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{ZEMBROL_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, input);
    };
    const ProcessResult given = run(GetParam().args);
    const ProcessResult canonical = run(GetParam().canonical);
    // Both statuses are checked before the outputs, since two refused runs would print nothing and
    // compare as equal.
    ASSERT_EQ(given.exitCode, 0) << given.err;
    ASSERT_EQ(canonical.exitCode, 0) << canonical.err;
    EXPECT_EQ(given.out, canonical.out);
}

// Whole-number options take any spelling whose value is whole: "3.0" is 3 and "1e0" is 1, while
// "2.5" is refused in the table above. Blanks around a number and a leading plus are allowed. The
// two entries on defaults compare a command line that spells them out with one that gives none, so
// a changed default breaks them, as it does the help test below.
const SameAsCase kAccepted[] = {
    {"bandwidthBlanks",
     {"lowpass", "--mode", "lowpass", "--bandwidth", " 0.25 "},
     {"lowpass", "--mode", "lowpass", "--bandwidth", "0.25"}},
    {"bandwidthPlusExponent",
     {"lowpass", "--mode", "lowpass", "--bandwidth", "+2.5e-1"},
     {"lowpass", "--mode", "lowpass", "--bandwidth", "0.25"}},
    {"resolutionWholeDouble", {"lowpass", "--resolution", "3.0"}, {"lowpass", "--resolution", "3"}},
    {"orderExponent",
     {"kalman", "--order", "1e0", "--teach", "+4"},
     {"kalman", "--order", "1", "--teach", "4"}},
    {"defaultsGivenOrNot",
     {"lowpass", "--mode", "noise", "--bandwidth", "0.1", "--resolution", "2", "--overshoot", "--suppression",
      "medium", "--noise-degree", "medium"},
     {"lowpass"}},
    {"kalmanDefaults", {"kalman", "--order", "2", "--mode", "recursive", "--teach", "0"}, {"kalman"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, AcceptedOptionTest, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

// Each default stands in brackets after the range or the names the option takes. The same values
// are tested by behaviour in the accepted cases, so a new default has to be changed in both
// places.
TEST(HelpTest, ShowsTheDefaultsOfANewComponent) {
    const std::string lowpass = Zembrol({"lowpass", "--help"}).out;
    EXPECT_THAT(lowpass, HasSubstr("--mode none|lowpass|noise (noise)"));
    EXPECT_THAT(lowpass, HasSubstr("--bandwidth 0..1 (0.1)"));
    EXPECT_THAT(lowpass, HasSubstr("--resolution 1..10 (2)"));
    EXPECT_THAT(lowpass, HasSubstr("--suppression small|medium|large (medium)"));
    EXPECT_THAT(lowpass, HasSubstr("Clip outliers before the transform (Overshoot; the default)"));
    // A flag takes no value, so its default is told in words in its description and must not
    // appear as a raw "{false}" as well.
    EXPECT_THAT(lowpass, ::testing::Not(HasSubstr("{false}")));
    const std::string kalman = Zembrol({"kalman", "--help"}).out;
    EXPECT_THAT(kalman, HasSubstr("--order 0..10 (2)"));
    EXPECT_THAT(kalman, HasSubstr("--mode recursive|window (recursive)"));
    EXPECT_THAT(kalman, HasSubstr("--teach 0..2147483647 (0)"));
}

}  // namespace
}  // namespace zembrol::testing
