#pragma once
/// Reading a series: one number per line from a file or standard input ("-" or no name). Blank
/// lines and lines whose first non-blank character is '#' are skipped, and so is a UTF-8 byte-order
/// mark at the start of the first line; surrounding blanks and a trailing CR are ignored. A number
/// is what std::from_chars reads as a double (decimal or exponent form, "nan", "inf"), optionally
/// with a leading '+'; a value too small for a double is what strtod makes of it (a subnormal
/// number or zero, "1e-400"). Anything else on a line is an error that names the line; so is a value
/// too large for a double ("1e400") and a line longer than kMaxLineBytes, whichever way it is read.
///
/// SeriesReader reads through a fixed buffer with read(2), so memory stays constant on an endless
/// pipe, and tells its owner when it is about to wait for more input (SetBeforeWait): the moment
/// to flush output that a consumer on the other end of a pipe is waiting for.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembrol::cli {

/// An input that cannot be opened or read, or a line that is not a number. what() reads
/// "NAME:LINE: message" for a bad line and "NAME: message" otherwise.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class LineKind { Sample, Skipped, NotANumber, OutOfRange, TooLong };

/// The longest line any reader takes, in bytes (its '\n' not counted).
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

/// Classifies one line (without its '\n') and, for a sample, stores its value.
LineKind ParseSampleLine(std::string_view line, double& value);

/// `text` in double quotes for a message, safe on a terminal and short: printable ASCII and
/// well-formed UTF-8 as they are, `"` and `\` escaped, any other byte as \xNN, and after 40
/// characters "..." for the rest.
std::string QuoteText(std::string_view text);

class SeriesReader {
public:
    explicit SeriesReader(const std::string& path);  // "" or "-" is standard input; throws InputError
    ~SeriesReader();
    SeriesReader(const SeriesReader&) = delete;
    SeriesReader& operator=(const SeriesReader&) = delete;

    /// The next sample; false at the end of the input. Throws InputError for a bad line.
    bool Next(double& value);
    /// The samples of the whole lines the reader holds, parsed in parallel blocks (TextBlocks.hpp), at
    /// most `limit` of them; when it holds none it reads first, waiting as Next does. False at the end
    /// of the input. A bad line ends the samples before it, and the next call throws its InputError;
    /// LineNumber() is that of the last line taken.
    bool NextSamples(std::vector<double>& samples, std::size_t limit = static_cast<std::size_t>(-1));

    /// The next line as it is, without its '\n' (a view valid until the next call); false at the
    /// end of the input. For readers of other line formats: the same limits and waits as Next.
    bool NextTextLine(std::string_view& line) { return NextLine(line); }

    /// Called each time the reader is about to block on read(2) for more input; a regular file,
    /// whose reads never wait for a writer, does not call it.
    void SetBeforeWait(std::function<void()> hook) { FBeforeWait = std::move(hook); }
    /// Asked before each wait for input and after a SIGINT ends one: true ends the input there (Next
    /// returns false). With a check set, a SIGINT that arrives just before a wait ends that wait.
    void SetStopRequested(std::function<bool()> check) { FStopRequested = std::move(check); }

    const std::string& Name() const { return FName; }        // the file name, or "<stdin>"
    std::int64_t LineNumber() const { return FLineNumber; }  // 1-based number of the last line read

private:
    bool NextLine(std::string_view& line);
    std::string BadLine(LineKind kind, std::string_view line, std::int64_t number) const;
    void SkipByteOrderMark(std::string_view& line);
    bool Fill(std::size_t keep = 0);

    std::string FName;
    int FFd = -1;
    bool FOwnsFd = false;
    bool FRegularFile = false;
    bool FEof = false;
    std::vector<char> FBuffer;
    std::size_t FBegin = 0, FEnd = 0;
    std::string FCarry;  // a line split across two reads
    std::int64_t FLineNumber = 0;
    bool FStarted = false;      // whether anything was read yet
    bool FMarkChecked = false;  // whether the start of the input was looked at for a byte-order mark
    std::string FPendingError;  // a bad line found by NextSamples, reported at its next call
    std::function<void()> FBeforeWait;
    std::function<bool()> FStopRequested;
};

/// Reads the whole series of `path` (see SeriesReader).
std::vector<double> ReadSeries(const std::string& path);

}  // namespace zembrol::cli
