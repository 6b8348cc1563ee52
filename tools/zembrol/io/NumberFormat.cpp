#include "tools/zembrol/io/NumberFormat.hpp"

#include <charconv>
#include <cmath>

namespace zembrol::cli {

void AppendNumber(std::string& out, double value) {
    char buffer[kLongestNumber];
    out.append(buffer, WriteNumber(buffer, value));
}

char* WriteNumber(char* at, double value) {
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

void AppendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    AppendNumber(out, value);
}

void AppendFixed(std::string& out, double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) {  // only for absurd magnitudes: fall back to the exact shortest form
        AppendNumber(out, value);
        return;
    }
    out.append(buffer, result.ptr);
}

std::string FormatNumber(double value) {
    std::string out;
    AppendNumber(out, value);
    return out;
}

}  // namespace zembrol::cli
