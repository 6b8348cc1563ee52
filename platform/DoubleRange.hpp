#pragma once
/// Which side of the Double range a decimal number lies on, found from its digits alone, so that the
/// readers of numbers depend on nothing but the text (no strtod, no process locale).
#include <string_view>

namespace zembrol::platform {

/// For a decimal number that a Double cannot hold (std::from_chars gives result_out_of_range):
/// whether it lies below the range, and so rounds to zero, rather than above it. `number` is an
/// optional sign, digits with an optional '.', and an optional exponent (e or E, sign, digits); its
/// order of magnitude, the place of its leading digit plus the exponent, decides. Zero is below.
bool BelowDoubleRange(std::string_view number);

}  // namespace zembrol::platform
