#pragma once
/// Number output of the command line: every double is written in its shortest form that reads back
/// to the same double (std::to_chars), so a series piped through zembrol loses nothing.
#include <string>

namespace zembrol::cli {

/// The longest shortest form, "-2.2250738585072014e-308".
inline constexpr std::size_t kLongestNumber = 24;

/// Appends the shortest round-trip form of `value`: "0.1", "-0", "1e+300", "nan", "inf", "-inf".
void AppendNumber(std::string& out, double value);
/// Writes the bytes AppendNumber appends at `at`, which has room for kLongestNumber; returns their
/// end. For lines of many numbers built in one piece.
char* WriteNumber(char* at, double value);
/// As AppendNumber, but a NaN or an infinity is written as `null`: JSON has no such numbers.
void AppendJsonNumber(std::string& out, double value);
/// Appends `value` with exactly `decimals` digits after the point (for timing lines).
void AppendFixed(std::string& out, double value, int decimals);

std::string FormatNumber(double value);

}  // namespace zembrol::cli
