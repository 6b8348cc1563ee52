#include "series/SeriesInput.hpp"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "series/TextBlocks.hpp"

namespace zembrol::cli {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::size_t kFileBufferSize = 1 << 22;
// Editors on some systems start a UTF-8 file with one; it is no part of the first number.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` that encodes a character a
// terminal prints (no C1 control, no surrogate, no overlong form), or 0.
std::size_t PrintableUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1f;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0f;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    if (code < 0xa0 || code == 0xfeff) return 0;  // C1 controls; a byte-order mark, which shows nothing
    return length;
}

}  // namespace

std::string QuoteText(std::string_view text) {
    constexpr std::size_t kMaxCharacters = 40;
    std::string out = "\"";
    std::size_t characters = 0, at = 0;
    for (; at < text.size() && characters < kMaxCharacters; ++characters) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7f) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++at;
        } else if (const std::size_t length = PrintableUtf8(text.substr(at)); length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
            ++at;
        }
    }
    if (at < text.size()) out += "...";
    out += '"';
    return out;
}

namespace {

// A number from_chars found outside the range of a double, as strtod reads it in the C locale: a
// value too small becomes a subnormal number or zero, as numpy and spreadsheets read it; false
// for one too large.
bool ReadTiny(std::string_view text, double& value) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) return false;
    const std::string copy(text);
    char* end = nullptr;
    const double parsed = ::strtod_l(copy.c_str(), &end, c);
    if (end != copy.c_str() + copy.size() || std::isinf(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

LineKind ParseSampleLine(std::string_view line, double& value) {
    if (line.size() > kMaxLineBytes) return LineKind::TooLong;
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') return LineKind::Skipped;
    // from_chars takes no '+'; a leading one is common in data written by other tools.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double parsed = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ptr != text.data() + text.size()) return LineKind::NotANumber;
    if (result.ec == std::errc::result_out_of_range)
        return ReadTiny(text, value) ? LineKind::Sample : LineKind::OutOfRange;
    if (result.ec != std::errc{}) return LineKind::NotANumber;
    value = parsed;
    return LineKind::Sample;
}

SeriesReader::SeriesReader(const std::string& path) : FBuffer(kBufferSize) {
    if (path.empty() || path == "-") {
        FName = "<stdin>";
        FFd = STDIN_FILENO;
        return;
    }
    FName = path;
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) throw InputError(FName + ": cannot open: " + std::strerror(errno));
    FOwnsFd = true;
    // A file never keeps a reader waiting: read it in large pieces, which NextSamples parses in
    // parallel blocks.
    struct stat info {};
    FRegularFile = ::fstat(FFd, &info) == 0 && S_ISREG(info.st_mode);
    if (FRegularFile) FBuffer.resize(kFileBufferSize);
}

SeriesReader::~SeriesReader() {
    if (FOwnsFd) ::close(FFd);
}

// Reads after the first `keep` bytes of the buffer, which stay where they are.
bool SeriesReader::Fill(std::size_t keep) {
    if (FEof) return false;
    if (FBeforeWait && !FRegularFile) FBeforeWait();
    // With a stop test, SIGINT and SIGTERM are held back except inside ppoll(2), which unblocks them
    // atomically: a Ctrl-C that lands between the test and the wait is then delivered at the wait
    // and ends it, so it can never leave the reader blocked on an idle pipe.
    sigset_t held, previous;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    const bool guarded = FStopRequested && ::pthread_sigmask(SIG_BLOCK, &held, &previous) == 0;
    struct Restore {
        bool active;
        const sigset_t* mask;
        ~Restore() {
            if (active) ::pthread_sigmask(SIG_SETMASK, mask, nullptr);
        }
    } restore{guarded, &previous};
    for (;;) {
        if (FStopRequested && FStopRequested()) {
            FEof = true;
            return false;
        }
        if (guarded) {
            pollfd ready{FFd, POLLIN, 0};
            if (::ppoll(&ready, 1, nullptr, &previous) < 0) {
                if (errno == EINTR) continue;  // the loop's first test decides whether to go on
                throw InputError(FName + ": cannot read: " + std::strerror(errno));
            }
        }
        const ssize_t got = ::read(FFd, FBuffer.data() + keep, FBuffer.size() - keep);
        if (got > 0) {
            FBegin = 0;
            FEnd = keep + static_cast<std::size_t>(got);
            if (!FStarted) {
                // The first read of the input: a mark is dropped here, before either way of parsing.
                FStarted = true;
                FMarkChecked = FEnd >= kByteOrderMark.size();
                if (FMarkChecked && std::string_view(FBuffer.data(), kByteOrderMark.size()) == kByteOrderMark)
                    FBegin = kByteOrderMark.size();
            }
            return true;
        }
        if (got == 0) {
            FEof = true;
            return false;
        }
        if (errno == EINTR) continue;
        throw InputError(FName + ": cannot read: " + std::strerror(errno));
    }
}

void SeriesReader::SkipByteOrderMark(std::string_view& line) {
    // A first read too short to show the whole mark leaves it to the first line, joined from pieces.
    if (FLineNumber != 1 || FMarkChecked) return;
    FMarkChecked = true;
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
}

bool SeriesReader::NextLine(std::string_view& line) {
    FCarry.clear();
    for (;;) {
        if (FBegin == FEnd && !Fill()) {
            if (FCarry.empty()) return false;
            ++FLineNumber;  // a last line without '\n'
            line = FCarry;
            SkipByteOrderMark(line);
            return true;
        }
        const char* start = FBuffer.data() + FBegin;
        const void* found = std::memchr(start, '\n', FEnd - FBegin);
        if (found == nullptr) {
            // Keeps memory bounded on an endless input without line breaks (a binary file, say).
            if (FCarry.size() + (FEnd - FBegin) > kMaxLineBytes)
                throw InputError(BadLine(LineKind::TooLong, {}, FLineNumber + 1));
            FCarry.append(start, FEnd - FBegin);
            FBegin = FEnd;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        if (FCarry.size() + length > kMaxLineBytes)
            throw InputError(BadLine(LineKind::TooLong, {}, FLineNumber + 1));
        FBegin += length + 1;
        ++FLineNumber;
        if (FCarry.empty()) {
            line = std::string_view(start, length);
        } else {
            FCarry.append(start, length);
            line = FCarry;
        }
        SkipByteOrderMark(line);
        return true;
    }
}

bool SeriesReader::Next(double& value) {
    std::string_view line;
    while (NextLine(line)) {
        switch (const LineKind kind = ParseSampleLine(line, value)) {
            case LineKind::Sample:
                return true;
            case LineKind::Skipped:
                continue;
            case LineKind::NotANumber:
            case LineKind::OutOfRange:
            case LineKind::TooLong:
                throw InputError(BadLine(kind, line, FLineNumber));
        }
    }
    return false;
}

std::string SeriesReader::BadLine(LineKind kind, std::string_view line, std::int64_t number) const {
    const std::string at = FName + ":" + std::to_string(number) + ": ";
    if (kind == LineKind::TooLong) return at + "line longer than " + std::to_string(kMaxLineBytes) + " bytes";
    if (kind == LineKind::OutOfRange)
        return at + "number outside the range of a double: " + QuoteText(Trim(line));
    // A file whose lines end in CR alone reads as one line of numbers and CRs.
    if (Trim(line).find('\r') != std::string_view::npos)
        return at + "lines end in CR alone; give the file LF or CRLF line ends";
    return at + "not a number: " + QuoteText(Trim(line));
}

bool SeriesReader::NextSamples(std::vector<double>& samples, std::size_t limit) {
    samples.clear();
    if (!FPendingError.empty()) throw InputError(std::exchange(FPendingError, {}));
    for (;;) {
        if (FBegin == FEnd && !Fill()) return false;
        const char* start = FBuffer.data() + FBegin;
        const auto* last = static_cast<const char*>(::memrchr(start, '\n', FEnd - FBegin));
        if (last == nullptr) {
            // The start of a line cut by the end of the last read: it moves to the front and the
            // next read completes it, so that every parse still takes a buffer full of lines. (Not
            // before the start of the input was looked at for a byte-order mark.)
            const std::size_t rest = FEnd - FBegin;
            if (FMarkChecked && !FEof && rest <= FBuffer.size() / 2) {
                std::memmove(FBuffer.data(), start, rest);
                FBegin = 0;
                FEnd = rest;
                if (Fill(rest)) continue;
            }
            // A line that goes on past the buffer, or the last one: the line-by-line way joins its
            // pieces.
            double x = 0.0;
            if (!Next(x)) return false;
            samples.push_back(x);
            return true;
        }
        ParsedLines parsed;
        parsed.samples.swap(samples);
        ParseLines(std::string_view(start, static_cast<std::size_t>(last + 1 - start)), parsed, limit);
        samples.swap(parsed.samples);
        FLineNumber += parsed.lines;
        FBegin += parsed.bytes;
        if (parsed.bad) {
            ++FLineNumber;
            FBegin += parsed.badText.size() + 1;
            std::string message = BadLine(parsed.badKind, parsed.badText, FLineNumber);
            if (samples.empty()) throw InputError(message);
            FPendingError = std::move(message);
        }
        if (!samples.empty() || limit == 0) return true;
    }
}

std::vector<double> ReadSeries(const std::string& path) {
    SeriesReader reader(path);
    std::vector<double> series;
    double value = 0.0;
    while (reader.Next(value)) series.push_back(value);
    return series;
}

}  // namespace zembrol::cli
