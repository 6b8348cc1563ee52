#include "tools/zembrol/io/Output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zembrol::cli {

OutputError::OutputError(int error)
    : std::runtime_error(std::string("cannot write the output: ") + std::strerror(error)) {}

Output::~Output() {
    if (!FClosed) ::close(FFd);
}

void Output::Flush() {
    try {
        WriteAll(FBuffer);
    } catch (const OutputError&) {
        FBuffer.clear();  // what could not be written is lost; do not try it again at the close
        throw;
    }
    FBuffer.clear();
}

void Output::WriteAll(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(FFd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;  // a signal only asks to stop after this line
            throw OutputError(errno);
        }
        written += static_cast<std::size_t>(n);
    }
}

void Output::Close() {
    if (FClosed) return;
    Flush();
    FClosed = true;
    // No retry on EINTR: on Linux the descriptor is released even then.
    if (::close(FFd) != 0 && errno != EINTR) throw OutputError(errno);
}

Output& StandardOutput() {
    static Output output(STDOUT_FILENO);
    return output;
}

}  // namespace zembrol::cli
