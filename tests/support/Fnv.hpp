#pragma once
// FNV-1a over the eight bytes of a word, lowest first: the hash of the golden tests, whose fixed
// values every build must reproduce.
#include <cstdint>

namespace zembrol::testing {

inline constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ULL;

inline std::uint64_t Hash(std::uint64_t h, std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        h ^= (word >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ULL;
    }
    return h;
}

}  // namespace zembrol::testing
