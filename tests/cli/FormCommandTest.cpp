// `zembrol form show|new` and `zembrol lowpass|kalman --form FILE --component NAME`, run as a user
// runs them: a stored component gives every setting, options given as well override it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/cli/ZembrolRunner.hpp"
#include "tests/support/TempPath.hpp"

namespace zembrol::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

class FormCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string series;
        for (int i = 0; i < 100; ++i) series += std::to_string((i % 7) * 0.5 + (i % 13 == 0 ? 9 : 0)) + "\n";
        Write("series.txt", series);
    }

    std::string P(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the tool is started on it.
        std::ofstream(P(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison with the expected text.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // `args` are words separated by single blanks (the test's paths have none).
    static std::vector<std::string> Argv(const std::string& args) {
        std::vector<std::string> argv{ZEMBROL_EXE};
        std::istringstream words(args);
        for (std::string word; words >> word;) argv.push_back(word);
        return argv;
    }
    static Outcome Zembrol(const std::string& args) {
        const ProcessResult r = RunProcess(Argv(args));
        return {r.exitCode, r.out, r.err};
    }

    const test_support::TTempPath scratch{"zembrol-formcmd-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path dir = scratch.FreshDir();
};

// The whole file that form new writes, compared byte for byte: the order of the properties, the
// indentation and the last newline all count. A changed construction value has to be changed here
// and in the listing that form show is tested against.
const char* const kNewForm =
    "object DataModule1: TDataModule\n"
    "  object LowPassFilter1: TLowPassFilter\n"
    "    Mode = mdSubtractionNoise\n"
    "    BandWidth = 0.1\n"
    "    FrequencyResolution = 2\n"
    "    SuppressionDegree = edMedium\n"
    "    SubstractionNoiseDegree = edMedium\n"
    "    Overshoot = True\n"
    "  end\n"
    "  object KalmanFiltering1: TKalmanFiltering\n"
    "    FilterExponent = 2\n"
    "    Mode = mdRecursive\n"
    "    SizeTeachingSequence = 0\n"
    "  end\n"
    "end\n";

TEST_F(FormCommandTest, NewWritesConstructionValuesAndKeepsAnExistingFile) {
    Outcome r = Zembrol("form new " + P("f.zfm"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(P("f.zfm")), kNewForm);
    // Text unlike the generated form, so that a refused run that still rewrote the file would be
    // noticed.
    Write("f.zfm", "mine");
    r = Zembrol("form new " + P("f.zfm"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zembrol form new: " + P("f.zfm") + " exists; --force replaces it\n");
    EXPECT_EQ(Slurp(P("f.zfm")), "mine");
    EXPECT_EQ(Zembrol("form new --force " + P("f.zfm")).status, 0);
    EXPECT_EQ(Slurp(P("f.zfm")), kNewForm);
}

TEST_F(FormCommandTest, ConcurrentNewOnAMissingFileHasOneWinner) {
    // Many runs started at once on the same missing name: exactly one creates it, every other one
    // finds it there, and the file is whole.
    for (int round = 0; round < 10; ++round) {
        // A new name for each round, so the file is missing when the runs start.
        const std::string file = P("race" + std::to_string(round) + ".zfm");
        std::vector<std::unique_ptr<ChildProcess>> runs;
        // All twenty are started before the first Wait; waiting inside this loop would run them
        // one after another and there would be no race.
        for (int i = 0; i < 20; ++i) runs.push_back(std::make_unique<ChildProcess>(Argv("form new " + file)));
        int created = 0;
        for (auto& run : runs) {
            const ProcessResult r = run->Wait();
            if (r.exitCode == 0) {
                ++created;
            } else {
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_EQ(r.err, "zembrol form new: " + file + " exists; --force replaces it\n");
            }
        }
        EXPECT_EQ(created, 1) << "round " << round;
        // Checked after every run has ended, so a loser that damaged the winner's file is caught
        // too.
        EXPECT_EQ(Slurp(file), kNewForm);
    }
    // The directory holds series.txt and the race files, none of which starts with a dot; a dotted
    // name is taken for a leftover of a run.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().front(), '.')
            << "a temporary file is left: " << entry.path();
}

TEST_F(FormCommandTest, ForceWritesThroughASymbolicLink) {
    fs::create_directories(dir / "kept");
    Write("kept/real.zfm", "mine");
    fs::create_symlink("kept/real.zfm", dir / "link.zfm");       // relative to the link's directory
    fs::create_symlink(dir / "link.zfm", dir / "chain.zfm");     // a link to a link
    fs::create_symlink("kept/later.zfm", dir / "dangling.zfm");  // names a file still to be made

    // Without --force a link is an existing name, also one that names no file yet.
    for (const char* name : {"link.zfm", "dangling.zfm"}) {
        const Outcome r = Zembrol("form new " + P(name));
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "zembrol form new: " + P(name) + " exists; --force replaces it\n");
    }
    // The refused run through the link has not touched the file behind it.
    EXPECT_EQ(Slurp(P("kept/real.zfm")), "mine");

    // The first name leads through link.zfm to kept/real.zfm, two links away; the second has to
    // create kept/later.zfm.
    for (const char* name : {"chain.zfm", "dangling.zfm"}) {
        const Outcome r = Zembrol("form new --force " + P(name));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
    // is_symlink looks at the name itself without following it. A tool that renamed a new file
    // over the given name would turn the link into a regular file and fail here, although the text
    // read through it would be right.
    EXPECT_TRUE(fs::is_symlink(dir / "chain.zfm"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.zfm"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.zfm"));
    EXPECT_EQ(Slurp(P("kept/real.zfm")), kNewForm);
    EXPECT_EQ(Slurp(P("kept/later.zfm")), kNewForm);
}

// The form leaves three properties out of Lpf and none out of Kal, and gives one value beyond the
// limit. So the listing must show plain values, the limited 1.0 beside the file's 1.5,
// construction values marked as such, and the event handler's name.
TEST_F(FormCommandTest, ShowListsWhatEachComponentTakes) {
    Write("f.zfm",
          "object Settings: TDataModule\n"
          "  object Lpf: TLowPassFilter\n"
          "    Mode = mdLowPassFilter\n"
          "    BandWidth = 1.5\n"
          "    FrequencyResolution = 3\n"
          "    OnStepExecute = ShowProgress\n"
          "  end\n"
          "  object Kal: TKalmanFiltering\n"
          "    FilterExponent = 1\n"
          "    Mode = mdMovingaverage\n"
          "    SizeTeachingSequence = 4\n"
          "  end\n"
          "end\n");
    Outcome r = Zembrol("form show " + P("f.zfm"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Settings: TDataModule\n"
              "  Lpf: TLowPassFilter\n"
              "    Mode = mdLowPassFilter\n"
              "    BandWidth = 1.0  (the file gives 1.5)\n"
              "    FrequencyResolution = 3\n"
              "    SuppressionDegree = edMedium  (not in the file: construction value)\n"
              "    SubstractionNoiseDegree = edMedium  (not in the file: construction value)\n"
              "    Overshoot = True  (not in the file: construction value)\n"
              "    OnStepExecute = ShowProgress\n"
              "  Kal: TKalmanFiltering\n"
              "    FilterExponent = 1\n"
              "    Mode = mdMovingaverage\n"
              "    SizeTeachingSequence = 4\n");
}

TEST_F(FormCommandTest, ShowNamesTheLineOfABadForm) {
    Write("f.zfm",
          "object Settings: TDataModule\n  object Lpf: TLowPassFilter\n    BandWidth = wide\n  end\nend\n");
    Outcome r = Zembrol("form show " + P("f.zfm"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zembrol form show: " + P("f.zfm") +
                         ":3: property 'BandWidth' expects a number, found wide (a symbol)\n");
    r = Zembrol("form show " + P("none.zfm"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zembrol form show: " + P("none.zfm") + ": cannot open: No such file or directory\n");
}

TEST_F(FormCommandTest, LowpassTakesTheStoredSettingsAndGivenOptionsOverrideThem) {
    Write("f.zfm",
          "object Settings: TDataModule\n"
          "  object Lpf: TLowPassFilter\n"
          "    Mode = mdLowPassFilter\n"
          "    BandWidth = 0.2\n"
          "    FrequencyResolution = 3\n"
          "    SuppressionDegree = edLarge\n"
          "    SubstractionNoiseDegree = edSmall\n"
          "    Overshoot = False\n"
          "  end\n"
          "  object Kal: TKalmanFiltering\n"
          "  end\n"
          "end\n");
    const std::string series = P("series.txt");
    Outcome stored = Zembrol("lowpass --form " + P("f.zfm") + " --component Lpf " + series);
    // The same settings typed as options. Comparing two runs of the tool, not fixed numbers, ties
    // each stored property to its option whatever the filter computes.
    Outcome typed = Zembrol(
        "lowpass --mode lowpass --bandwidth 0.2 --resolution 3 --suppression large --noise-degree small "
        "--no-overshoot " +
        series);
    // Checked first, because two failed runs could both print nothing and pass the comparison.
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, typed.out);
    // The only TLowPassFilter of the form needs no --component.
    EXPECT_EQ(Zembrol("lowpass --form " + P("f.zfm") + " " + series).out, typed.out);

    Outcome overridden =
        Zembrol("lowpass --form " + P("f.zfm") + " --component Lpf --bandwidth 0.05 " + series);
    // Only the bandwidth differs from the first typed command: the other five settings must still
    // come from the form.
    Outcome typed2 = Zembrol(
        "lowpass --mode lowpass --bandwidth 0.05 --resolution 3 --suppression large --noise-degree small "
        "--no-overshoot " +
        series);
    ASSERT_EQ(overridden.status, 0) << overridden.err;
    EXPECT_EQ(overridden.out, typed2.out);
    // Without this, a bandwidth that had no effect on the series would let the override check pass
    // for nothing.
    EXPECT_NE(overridden.out, stored.out);

    // A negated flag overrides as well: the new form stores Overshoot = True.
    ASSERT_EQ(Zembrol("form new " + P("new.zfm")).status, 0);
    // The right side uses no form, so this also requires the command's own defaults to agree with
    // the construction values in a new form.
    EXPECT_EQ(Zembrol("lowpass --form " + P("new.zfm") + " --no-overshoot " + series).out,
              Zembrol("lowpass --no-overshoot " + series).out);
}

// K1 stores every setting and an event handler, which must not disturb the run. K2 stores an
// exponent above the range: in a form it is limited to 10, while the option --order 11 is a usage
// error.
TEST_F(FormCommandTest, KalmanTakesTheStoredSettings) {
    Write("f.zfm",
          "object Settings: TDataModule\n"
          "  object K1: TKalmanFiltering\n"
          "    FilterExponent = 1\n"
          "    Mode = mdMovingaverage\n"
          "    SizeTeachingSequence = 3\n"
          "    OnNextItem = Plot\n"
          "  end\n"
          "  object K2: TKalmanFiltering\n"
          "    FilterExponent = 11\n"
          "  end\n"
          "end\n");
    const std::string series = P("series.txt");
    Outcome stored = Zembrol("kalman --form " + P("f.zfm") + " --component K1 " + series);
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.out, Zembrol("kalman --order 1 --mode window --teach 3 " + series).out);
    // Clamped on load as in code: FilterExponent 11 is 10; --mode given overrides the stored mode.
    EXPECT_EQ(Zembrol("kalman --form " + P("f.zfm") + " --component K2 --mode window " + series).out,
              Zembrol("kalman --order 10 --mode window " + series).out);
}

struct BadUse {
    const char* title;
    std::string args;  // {F} is the form file
    std::string err;   // {F} likewise
};

// Joins the fixture's directory and helpers with one BadUse for each test.
class FormCommandBadUseTest : public FormCommandTest, public ::testing::WithParamInterface<BadUse> {};

// Searches from the start after each replacement, so the file name itself must not contain {F} or
// the loop would not end. With /tmp/d/f.zfm, {F}.bad becomes /tmp/d/f.zfm.bad.
std::string Fill(std::string text, const std::string& file) {
    for (std::size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, file);
    return text;
}

TEST_P(FormCommandBadUseTest, ExitsWithOneClearMessage) {
    Write("f.zfm",
          "object Settings: TDataModule\n"
          "  object K1: TKalmanFiltering\n"
          "  end\n"
          "  object K2: TKalmanFiltering\n"
          "  end\n"
          "end\n");
    Write("bad.zfm",
          "object Settings: TDataModule\n  object L: TLowPassFilter\n    Overshoot = Maybe\n  end\nend\n");
    // A readable series is always the last word, so the form or the choice of component is what
    // the tool has to refuse.
    Outcome r = Zembrol(Fill(GetParam().args, P("f.zfm")) + " " + P("series.txt"));
    EXPECT_EQ(r.status, 2);
    // The whole error stream is compared, so a second message or a usage text after the first
    // would fail.
    EXPECT_EQ(r.err, Fill(GetParam().err, P("f.zfm")));
    EXPECT_EQ(r.out, "");
}

const BadUse kBadUses[] = {
    {"noSuchComponent", "kalman --form {F} --component K3",
     "zembrol kalman: {F}: no component 'K3' in the form; the form holds K1 (TKalmanFiltering), K2 "
     "(TKalmanFiltering)\n"},
    {"wrongClass", "lowpass --form {F} --component k1",
     "zembrol lowpass: {F}: 'K1' is a TKalmanFiltering, not a TLowPassFilter; the form holds K1 "
     "(TKalmanFiltering), K2 (TKalmanFiltering)\n"},
    {"noneOfTheClass", "lowpass --form {F}",
     "zembrol lowpass: {F}: the form holds no TLowPassFilter; the form holds K1 (TKalmanFiltering), K2 "
     "(TKalmanFiltering)\n"},
    {"theFormsOwnName", "kalman --form {F} --component settings",
     "zembrol kalman: {F}: 'settings' names no component (the form itself is not one); the form holds K1 "
     "(TKalmanFiltering), K2 (TKalmanFiltering)\n"},
    {"ambiguous", "kalman --form {F}",
     "zembrol kalman: {F}: the form holds several TKalmanFiltering components (K1, K2): choose one with "
     "--component\n"},
    {"badForm", "lowpass --form {F}.bad",
     "zembrol lowpass: {F}.bad: cannot open: No such file or directory\n"},
};
// The title becomes the end of the test's name, so titles must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormCommandBadUseTest, ::testing::ValuesIn(kBadUses),
                         [](const auto& info) { return std::string(info.param.title); });

// An empty name is refused as the form's own name is, not taken for "no name given".
TEST_F(FormCommandTest, AnEmptyComponentNameIsRefusedClearly) {
    Write("f.zfm", "object Settings: TDataModule\n  object L1: TLowPassFilter\n  end\nend\n");
    const ProcessResult r =
        RunProcess({ZEMBROL_EXE, "lowpass", "--form", P("f.zfm"), "--component", "", P("series.txt")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zembrol lowpass: " + P("f.zfm") +
                         ": '' names no component (the form itself is not one); the form holds L1 "
                         "(TLowPassFilter)\n");
}

TEST_F(FormCommandTest, ABadStoredValueNamesItsLine) {
    Write("bad.zfm",
          "object Settings: TDataModule\n  object L: TLowPassFilter\n    Overshoot = Maybe\n  end\nend\n");
    Outcome r = Zembrol("lowpass --form " + P("bad.zfm") + " " + P("series.txt"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zembrol lowpass: " + P("bad.zfm") +
                         ":3: property 'Overshoot' expects True or False, found Maybe (a symbol)\n");
}

}  // namespace
}  // namespace zembrol::testing
