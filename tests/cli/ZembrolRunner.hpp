#pragma once
// Runs the built `zembrol` (its path comes from the build) as a user would.
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ChildProcess.hpp"

namespace zembrol::testing {

inline std::vector<std::string> ZembrolArgs(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{ZEMBROL_EXE};
    argv.insert(argv.end(), args);
    return argv;
}

inline ProcessResult Zembrol(std::initializer_list<std::string> args, std::string_view input = {}) {
    return RunProcess(ZembrolArgs(args), input);
}

// A final newline adds no empty line at the end.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty fields are kept: "a,,b" gives three. At the last one comma is npos, and substr cuts the
// huge count to what is left.
inline std::vector<std::string> Fields(const std::string& csvLine) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = csvLine.find(',', start);
        fields.push_back(csvLine.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

}  // namespace zembrol::testing
