#pragma once
/// Standard output of the command line. Every command writes through one Output, which writes with
/// write(2) and checks every call, the final flush and the close; a failure becomes an OutputError
/// "cannot write the output: No space left on device" that main reports with status 1. A write
/// interrupted by a signal is continued, so what reaches the file is exactly what was appended:
/// commands append whole lines and stop between two of them, and no line is ever cut.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zembrol::cli {

class OutputError : public std::runtime_error {
public:
    explicit OutputError(int error);  // "cannot write the output: " + strerror(error)
};

class Output {
public:
    explicit Output(int fd) : FFd(fd) {}
    ~Output();  // closes without reporting: call Close to learn whether everything arrived
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// Appends to the buffer; passes it on to the file once it holds more than 64 KiB.
    void Write(std::string_view text) {
        if (FBuffer.empty() && text.size() > kFlushAt) return WriteAll(text);  // a large block, uncopied
        FBuffer.append(text);
        if (FBuffer.size() > kFlushAt) Flush();
    }
    /// Hands everything appended so far to the file (a reader on a pipe sees it now).
    void Flush();
    /// Hands everything appended so far to the file, then `text`, uncopied: allocates nothing, so
    /// that a worker thread may call it.
    void WriteThrough(std::string_view text) {
        Flush();
        WriteAll(text);
    }
    /// Flushes and closes the file: a file system may report a lost write only at the close.
    void Close();

private:
    void WriteAll(std::string_view text);

    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    int FFd;
    bool FClosed = false;
    std::string FBuffer;
};

/// The process's standard output; main closes it after the command has run.
Output& StandardOutput();

}  // namespace zembrol::cli
