// .npy and raw float64 input and output of `zembrol lowpass` and `zembrol kalman`, run as a user
// would: the same bits as the text path, a 2-D array as a batch of series, and malformed files
// refused with a message that names the fault and nothing written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ChildProcess.hpp"
#include "tests/cli/ZembrolRunner.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::testing {
namespace {

using cli::DecodeNpy;
using cli::EncodeNpy;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Gives each test a directory of its own, where Put lays down inputs, the tool run as a child
// process writes its outputs, and Get reads them back. Tests that list the directory rely on it
// starting out empty.
class BinaryIo : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and the test name
        // does so for the tests within one process.
        dir = std::filesystem::temp_directory_path() /
              ("zembrol-binary-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary that is flushed and closed at the end of its statement, so the
    // file is complete before a child process opens it. An existing file of that name is replaced.
    std::string Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    // Returns the bytes as stored, and an empty string when the file does not exist.
    std::string Get(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir;
};

// A sine on a slow ramp with a jump of 9 at sample 40. The jump is not scaled, so waves of
// different scale are not multiples of one another: with scale -2, sample 40 is -2 * (sin 4 + 0.4)
// + 9, about 9.71.
std::vector<double> Wave(std::size_t n, double scale) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = scale * (std::sin(0.1 * t) + 0.01 * t) + (t == 40 ? 9 : 0);
    return x;
}

// Without a precision, to_chars writes the shortest decimal that parses back to the same double,
// so going through text loses no bits. It adds no terminator, hence the append up to the returned
// pointer.
std::string Text(const std::vector<double>& x) {
    std::string text;
    char buffer[32];
    for (double v : x) {
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
        text += '\n';
    }
    return text;
}

// The numbers of a text output (lowpass lines, or kalman CSV rows after the header; an empty field
// is NaN), in order.
std::vector<double> Numbers(const std::string& text, bool csv) {
    // The results go to ExpectSameBits, so an empty field matches only a NaN with the bit pattern
    // that std::nan gives, not just any NaN.
    std::vector<double> values;
    std::vector<std::string> lines = Lines(text);
    for (std::size_t i = csv ? 1 : 0; i < lines.size(); ++i)
        for (const std::string& field : Fields(lines[i]))
            values.push_back(field.empty() ? std::nan("") : std::stod(field));
    return values;
}

// Compares bit patterns because == would accept 0.0 for -0.0 and reject a NaN against an identical
// NaN. A failed ASSERT here leaves only this helper, and the calling test goes on.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "value " << i;
}

TEST_F(BinaryIo, ANpySeriesGivesTheBitsOfTheTextPath) {
    const std::vector<double> x = Wave(500, 1);
    const std::string npy = Put("x.npy", EncodeNpy({x.size()}, x));
    const std::string text = Put("x.txt", Text(x));
    struct Case {
        std::vector<std::string> args;
        bool csv;
        // The width of a text row, which turns the flat list of numbers into the expected shape:
        // 3500 values in 7 columns make {500, 7}.
        std::size_t columns;
    };
    for (const Case& c : {Case{{"lowpass"}, false, 1}, Case{{"lowpass", "--mode", "lowpass"}, false, 1},
                          Case{{"kalman", "--predict", "3"}, true, 7},
                          Case{{"kalman", "--order", "4", "--mode", "window", "--teach", "20"}, true, 11}}) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
        std::vector<std::string> fromText = ZembrolArgs({});
        fromText.insert(fromText.end(), c.args.begin(), c.args.end());
        // Copied before either input is added, so the two runs have the same options and differ
        // only in where data comes from and goes to.
        std::vector<std::string> fromNpy = fromText;
        fromText.push_back(text);
        // The output option and its path go last so that the resize further down can take off just
        // those two and leave the input in place.
        fromNpy.insert(fromNpy.end(), {npy, "-o", Path("out.npy")});
        const ProcessResult t = RunProcess(fromText);
        const ProcessResult b = RunProcess(fromNpy);
        ASSERT_EQ(t.exitCode, 0) << t.err;
        ASSERT_EQ(b.exitCode, 0) << b.err;
        EXPECT_THAT(b.out, IsEmpty());
        const cli::NpyArray out = DecodeNpy(Get("out.npy"), "out.npy");
        const std::vector<double> expected = Numbers(t.out, c.csv);
        ExpectSameBits(out.values, expected);
        if (c.csv)
            EXPECT_EQ(out.shape, (std::vector<std::size_t>{expected.size() / c.columns, c.columns}));
        else
            EXPECT_EQ(out.shape, (std::vector<std::size_t>{x.size()}));
        // The same text printed from the .npy input.
        fromNpy.resize(fromNpy.size() - 2);
        EXPECT_EQ(RunProcess(fromNpy).out, t.out);
    }
}

TEST_F(BinaryIo, EveryTypeAndByteOrderIsRead) {
    const std::vector<double> x = Wave(200, 3);
    // Narrowing to float rounds, while widening back is exact. The text input must therefore hold
    // the rounded values, since those are what a float32 file can store.
    std::vector<double> widened;
    for (double v : x) widened.push_back(static_cast<float>(v));
    const std::string text = Put("w.txt", Text(widened));
    const ProcessResult expected = Zembrol({"lowpass", text});
    ASSERT_EQ(expected.exitCode, 0);
    for (const std::string descr : {"<f4", ">f4"}) {
        std::string data;
        for (double v : x) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            // The multiplication binds before the shift. For '<' byte i takes the bits from 8 * i
            // up, for '>' the highest byte comes first: 1.0f, 0x3F800000, becomes 00 00 80 3F or
            // 3F 80 00 00.
            for (int i = 0; i < 4; ++i) data += static_cast<char>(bits >> 8 * (descr[0] == '<' ? i : 3 - i));
        }
        // The 11 bytes added below are the 10 before the header and the closing newline, so the
        // data starts at a multiple of 64. These 59 characters are padded to 117, the newline
        // makes 118, and 10 + 118 is 128.
        std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': (200,), }";
        while ((header.size() + 11) % 64 != 0) header += ' ';
        header += '\n';
        // The explicit length of 8 keeps the zero byte of the version, which would otherwise end
        // the string. The header length is two bytes, low byte first; the second can be a plain
        // zero as long as the header stays below 256 bytes.
        const std::string npy = Put("w.npy", std::string("\x93NUMPY\x01\x00", 8) +
                                                 static_cast<char>(header.size()) + '\0' + header + data);
        const ProcessResult r = Zembrol({"lowpass", npy});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, expected.out) << descr;
    }
    // Big-endian float64, and raw little-endian float64 in and out.
    std::string big;
    // This part uses the full doubles of x, not the rounded ones, so its reference is a fresh text
    // run on x rather than the one above.
    for (double v : x)
        for (int i = 7; i >= 0; --i) big += static_cast<char>(std::bit_cast<std::uint64_t>(v) >> 8 * i);
    std::string header = "{'descr': '>f8', 'fortran_order': False, 'shape': (200,), }";
    while ((header.size() + 11) % 64 != 0) header += ' ';
    header += '\n';
    const std::string npy = Put("b.npy", std::string("\x93NUMPY\x01\x00", 8) +
                                             static_cast<char>(header.size()) + '\0' + header + big);
    std::string raw;
    cli::AppendRawFloat64(raw, x.data(), x.size());
    const ProcessResult fromText = Zembrol({"lowpass", Put("x.txt", Text(x))});
    EXPECT_EQ(Zembrol({"lowpass", npy}).out, fromText.out);
    // The one format option covers both directions: raw bytes go in on standard input and raw
    // bytes come back on standard output.
    const ProcessResult rawOut = Zembrol({"lowpass", "--format", "f64", "-"}, raw);
    ASSERT_EQ(rawOut.exitCode, 0) << rawOut.err;
    ExpectSameBits(cli::DecodeRawFloat64(rawOut.out, "out").values, Numbers(fromText.out, false));
}

TEST_F(BinaryIo, A2DArrayIsABatchOfSeriesAlongTheLastAxis) {
    // The rows differ in scale and sign, so swapped rows or filter state carried from one row into
    // the next would change the bits.
    const std::vector<std::vector<double>> rows = {Wave(300, 1), Wave(300, -2), Wave(300, 0.5)};
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    const std::string batch = Put("batch.npy", EncodeNpy({3, 300}, flat));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"lowpass"},
          std::vector<std::string>{"kalman", "--order", "3", "--predict", "2"},
          std::vector<std::string>{"kalman", "--mode", "window", "--teach", "7"}}) {
        SCOPED_TRACE(args.size());
        std::vector<std::string> argv = ZembrolArgs({});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> whole = argv;
        whole.insert(whole.end(), {batch, "-o", Path("out.npy")});
        const ProcessResult r = RunProcess(whole);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const cli::NpyArray out = DecodeNpy(Get("out.npy"), "out.npy");
        // The batch axis comes in front of the shape a single series would have: one dimension for
        // lowpass, rows by columns for kalman.
        ASSERT_EQ(out.shape.size(), args[0] == "lowpass" ? 2u : 3u);
        EXPECT_EQ(out.shape[0], 3u);
        // Results lie one series after another, so series i is the slice from i * perSeries. With
        // 900 values each series has 300, and series 1 is values 300 to 599.
        const std::size_t perSeries = out.values.size() / 3;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::vector<std::string> alone = argv;
            // Each row is also run alone through the text path, which gives the reference for its
            // slice of the batch.
            alone.push_back(Put("alone.txt", Text(rows[i])));
            const ProcessResult one = RunProcess(alone);
            ASSERT_EQ(one.exitCode, 0) << one.err;
            ExpectSameBits(
                std::vector<double>(out.values.begin() + static_cast<std::ptrdiff_t>(i * perSeries),
                                    out.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * perSeries)),
                Numbers(one.out, args[0] == "kalman"));
        }
        // Text has no place for the batch's axis.
        std::vector<std::string> text = argv;
        text.push_back(batch);
        const ProcessResult refused = RunProcess(text);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_THAT(refused.out, IsEmpty());
        EXPECT_THAT(refused.err, HasSubstr("a batch of 3 series; write its results with -o FILE.npy"));
    }
}

TEST_F(BinaryIo, TheRowsOfAnArrayGiveTheSameBitsOnAnyNumberOfJobs) {
    // More rows than jobs, each its own series; --time runs them one after another, each on a new
    // filter, as the rows of an array always ran.
    constexpr std::size_t kRows = 37, kLength = 250;
    std::vector<double> flat;
    for (std::size_t r = 0; r < kRows; ++r) {
        std::vector<double> row = Wave(kLength, 0.25 + static_cast<double>(r));
        // Adds nothing, 30 or 60 in turn, at a position that moves with the row: row 5 gets 60 at
        // sample 5. No two rows are alike, so a result stored in the wrong place shows up.
        row[r % kLength] += 30.0 * static_cast<double>(r % 3);
        flat.insert(flat.end(), row.begin(), row.end());
    }
    const std::string batch = Put("batch.npy", EncodeNpy({kRows, kLength}, flat));
    // Uses EXPECT because an ASSERT cannot return from a lambda that yields a value. A failed run
    // is recorded and the comparison after it still takes place.
    auto run = [&](std::vector<std::string> extra, const std::string& out) {
        std::vector<std::string> argv = ZembrolArgs({"lowpass", batch, "-o", Path(out)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const ProcessResult r = RunProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    };
    run({"--time"}, "one-by-one.npy");
    // Kept as raw bytes, so the comparisons below cover the header as well as the values.
    const std::string expected = Get("one-by-one.npy");
    ASSERT_EQ(DecodeNpy(expected, "one-by-one.npy").shape, (std::vector<std::size_t>{kRows, kLength}));
    // The empty list leaves the number of jobs to the tool's default.
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "1"},
          std::vector<std::string>{"--jobs", "4"}}) {
        SCOPED_TRACE(jobs.empty() ? "every core" : jobs[1]);
        run(jobs, "rows.npy");
        EXPECT_EQ(Get("rows.npy"), expected);
    }
    // Raw float64 is written from the rows themselves, not into a .npy file a block at a time.
    run({"--jobs", "3", "--format", "f64"}, "rows.f64");
    ExpectSameBits(cli::DecodeRawFloat64(Get("rows.f64"), "rows.f64").values,
                   DecodeNpy(expected, "one-by-one.npy").values);
    // The same rows stored big-endian are converted on reading, all at once, and give the same file.
    std::string big;
    for (const double v : flat)
        for (int i = 7; i >= 0; --i) big += static_cast<char>(std::bit_cast<std::uint64_t>(v) >> 8 * i);
    // The shape is spelled out here and must be changed together with kRows and kLength.
    std::string header = "{'descr': '>f8', 'fortran_order': False, 'shape': (37, 250), }";
    while ((header.size() + 11) % 64 != 0) header += ' ';
    header += '\n';
    const std::string bigBatch = Put("big.npy", std::string("\x93NUMPY\x01\x00", 8) +
                                                    static_cast<char>(header.size()) + '\0' + header + big);
    const ProcessResult converted =
        RunProcess(ZembrolArgs({"lowpass", bigBatch, "-o", Path("rows.npy"), "--jobs", "3"}));
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(Get("rows.npy"), expected);
    const ProcessResult counted = run({"--jobs", "2", "--progress"}, "counted.npy");
    EXPECT_THAT(counted.err, HasSubstr("37/37 series"));
    // No temporary file is left beside the outputs.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a list in sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"batch.npy", "big.npy", "counted.npy", "one-by-one.npy",
                                               "rows.f64", "rows.npy"}));
}

TEST_F(BinaryIo, MalformedFilesAreRefusedAndNothingIsWritten) {
    const std::string good = EncodeNpy({4}, {1, 2, 3, 4});
    std::string wrongType = good;
    // The replacement has the same length as what it replaces, so the stored header length stays
    // right and the type is the only fault. The same holds for "True " with its trailing space.
    wrongType.replace(wrongType.find("<f8"), 3, "<i8");
    std::string fortran = good;
    fortran.replace(fortran.find("False"), 5, "True ");
    struct Case {
        std::string bytes;
        std::string message;
    };
    // The good file is 10 bytes, a header of 118 and 32 of data. Dropping the last 3 leaves 29
    // bytes of data, and keeping only the first 40 leaves 40 - 10 = 30 bytes of header.
    const std::vector<Case> cases = {
        {"1\n2\n3\n", "not a .npy file"},
        {wrongType, ".npy header: 'descr' is '<i8'; float64 or float32 expected"},
        {fortran, ".npy array in Fortran order; C order expected"},
        {good.substr(0, good.size() - 3), ".npy data of 29 bytes; shape (4,) of '<f8' needs 32"},
        {good.substr(0, 40), ".npy header of 118 bytes, but the file ends after 30"},
        {EncodeNpy({1, 2, 2}, {1, 2, 3, 4}), ".npy shape (1, 2, 2): one series (one dimension) or a batch"},
    };
    // An output from earlier must survive a refused run, which shows that the target is not opened
    // or emptied before the input has been checked.
    Put("out.npy", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string in = Put("in.npy", c.bytes);
        for (const std::string command : {"lowpass", "kalman"}) {
            const ProcessResult r = Zembrol({command, in, "-o", Path("out.npy")});
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_THAT(r.out, IsEmpty());
            EXPECT_THAT(r.err, HasSubstr("zembrol " + command + ": " + in + ": " + c.message));
            EXPECT_EQ(Get("out.npy"), "old");
        }
    }
    // The two entries are in.npy, rewritten for each case, and out.npy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
              2)
        << "no temporary file left behind";
    // Raw float64 of a size that is not a whole number of values.
    const ProcessResult r = Zembrol({"kalman", "--format", "f64", Put("raw.f64", std::string(12, '\0'))});
    EXPECT_EQ(r.exitCode, 2);
    // Twelve bytes are one 8-byte value and half of another.
    EXPECT_THAT(r.err, HasSubstr("12 bytes is not a whole number of float64 values"));
}

TEST_F(BinaryIo, OptionsThatCannotGoTogetherAreUsageErrors) {
    const std::string in = Put("x.txt", "1\n2\n3\n");
    // The .csv ending does not select a binary format, and no format is given, so the option is
    // refused.
    const ProcessResult text = Zembrol({"kalman", in, "-o", Path("out.csv")});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_THAT(text.err, HasSubstr("-o writes binary results: name a .npy file or give --format f64"));
    const ProcessResult json = Zembrol({"lowpass", "--json", in, "-o", Path("out.npy")});
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_THAT(json.err, HasSubstr("--json writes text"));
    EXPECT_EQ(Zembrol({"lowpass", "--format", "f32", in}).exitCode, 2);
    // Checked before the next run, which names a different target, so it covers the refused JSON
    // run.
    EXPECT_FALSE(std::filesystem::exists(Path("out.npy")));
    // A .npy target that cannot be written: status 1, and the directory holds nothing new.
    const ProcessResult missing = Zembrol({"lowpass", in, "-o", Path("no/such/dir/out.npy")});
    // Status 1 marks a failure while running, as opposed to 2 for arguments or input that are
    // refused.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot create a file beside it"));
}

// A .npy input that is a FIFO is opened once: a second open would wait for a writer that has
// already gone, or find its bytes taken by the first.
TEST_F(BinaryIo, ANpyFifoIsReadOnce) {
    const std::vector<double> x = Wave(300, 1.0);
    const std::string plain = Put("x.npy", EncodeNpy({x.size()}, x));
    const std::string fifo = Path("fifo.npy");
    for (const char* command : {"lowpass", "kalman"}) {
        const ProcessResult expected = Zembrol({command, plain, "-o", Path("expected.npy")});
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ChildProcess child(ZembrolArgs({command, fifo, "-o", Path("got.npy")}));
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the tool to open it
        ASSERT_GE(fd, 0);
        const std::string bytes = EncodeNpy({x.size()}, x);
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        EXPECT_EQ(written, static_cast<ssize_t>(bytes.size())) << command;
        const ProcessResult r = child.Wait(std::chrono::seconds(20));
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
        EXPECT_EQ(Get("got.npy"), Get("expected.npy")) << command;
    }
}

// -o and --plot respect what their path names: a device or a descriptor's name is written
// through, a link is followed, a replaced file keeps its mode, and a name of the longest length is
// written like any other.
TEST_F(BinaryIo, OutputsRespectWhatTheyReplace) {
    const std::vector<double> x = Wave(200, 1.0);
    const std::string input = Put("x.npy", EncodeNpy({x.size()}, x));
    const ProcessResult reference = Zembrol({"lowpass", input, "-o", Path("reference.npy")});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string expected = Get("reference.npy");

    // Standard output named as a file: the bytes come through the pipe.
    ASSERT_EQ(Zembrol({"lowpass", input, "--format", "f64", "-o", Path("raw.f64")}).exitCode, 0);
    const ProcessResult stdoutRun = Zembrol({"lowpass", input, "--format", "f64", "-o", "/dev/stdout"});
    EXPECT_EQ(stdoutRun.exitCode, 0) << stdoutRun.err;
    EXPECT_EQ(stdoutRun.out, Get("raw.f64"));
    std::filesystem::remove(Path("raw.f64"));
    const ProcessResult devnull = Zembrol({"lowpass", input, "--format", "f64", "-o", "/dev/null"});
    EXPECT_EQ(devnull.exitCode, 0) << devnull.err;
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A private file behind a link: replaced through the link, still private.
    Put("private.npy", "old");
    ASSERT_EQ(::chmod(Path("private.npy").c_str(), 0600), 0);
    std::filesystem::create_symlink("private.npy", Path("link.npy"));
    ASSERT_EQ(Zembrol({"lowpass", input, "-o", Path("link.npy")}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.npy")));
    EXPECT_EQ(Get("private.npy"), expected);
    ASSERT_EQ(::stat(Path("private.npy").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Put("picture.png", "old");
    ASSERT_EQ(::chmod(Path("picture.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("picture.png", Path("plot.png"));
    ASSERT_EQ(Zembrol({"kalman", input, "-o", Path("k.npy"), "--plot", Path("plot.png")}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("plot.png")));
    EXPECT_EQ(Get("picture.png").substr(1, 3), "PNG");
    ASSERT_EQ(::stat(Path("picture.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string longest = std::string(251, 'n') + ".npy";
    const ProcessResult longRun = Zembrol({"lowpass", input, "-o", Path(longest)});
    EXPECT_EQ(longRun.exitCode, 0) << longRun.err;
    EXPECT_EQ(Get(longest), expected);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"k.npy", "link.npy", longest, "picture.png", "plot.png",
                                               "private.npy", "reference.npy", "x.npy"}));
}

// `kalman` streams a .npy output as its text output streams: its memory does not grow with the
// series (2^21 samples make 117 MB of rows; collected, they were all held at once).
TEST_F(BinaryIo, KalmanStreamsANpyOutputInBoundedMemory) {
    const std::size_t n = std::size_t{1} << 21;
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = std::sin(0.001 * static_cast<double>(t)) + 1e-3 * (t % 17);
    const std::string input = Put("long.npy", EncodeNpy({n}, x));
    const ProcessResult r = Zembrol({"kalman", "--order", "2", input, "-o", Path("rows.npy")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);  // the one child this test ran
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the resident set is the sanitizer's: its shadow and the freed blocks it
    // holds back (about 100 MB here), not the tool's.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak resident kilobytes";
#endif
    const cli::NpyArray rows = DecodeNpy(Get("rows.npy"), "rows.npy");
    ASSERT_EQ(rows.shape, (std::vector<std::size_t>{n, 7}));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(rows.values[7 * (n - 1)]), std::bit_cast<std::uint64_t>(x[n - 1]));
}

// Values of text read as raw doubles gave numbers like 1.7e-259 with status 0: a plainly text
// input to --format f64 is refused with a hint; finite values whose results would overflow are
// refused as from text (lowpass: beyond ±1e250; kalman: where its estimates overflow).
TEST_F(BinaryIo, InputsThatCannotBeMeantAreRefused) {
    const std::string text = Put("series.txt", "1.5\n-2\n3e4\n4.25\n");
    const std::string huge = Put("huge.npy", EncodeNpy({3}, {1.0, 2e300, 3.0}));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"lowpass", "--format", "f64", text, "-o", Path("out.f64")},
         "this is text (digits and line ends); leave --format out"},
        {{"kalman", "--format", "f64", text, "-o", Path("out.f64")}, "this is text"},
        {{"lowpass", huge, "-o", Path("out.npy")}, huge + ": sample 2: 2e+300 is beyond ±1e250"},
        {{"kalman", "--order", "2", Put("over.npy", EncodeNpy({4}, {1.0, 1.5e308, -1.7e308, 1.0})), "-o",
          Path("out.npy")},
         ": sample 3: the estimates overflow the range of a double (the sample is -1.7e+308)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{ZEMBROL_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProcess(argv);
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(Path("out.f64")) || std::filesystem::exists(Path("out.npy")));
    }
}

}  // namespace
}  // namespace zembrol::testing
