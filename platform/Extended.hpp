#pragma once
/// Extended precision of the filters: the 80-bit x87 format with a 64-bit significand.
/// Every intermediate that must keep more than a double's 53 bits is held in this one alias.
#include <limits>

namespace zembrol {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Zembrol needs long double to be the 80-bit x87 extended format (x86-64, GCC or Clang)");

}  // namespace zembrol
