#include "spectral/detail/BitReverse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/Extended.hpp"
#include "spectral/detail/Parallel.hpp"

namespace zembrol::spectral::detail {
namespace {

constexpr std::size_t kGrain = std::size_t{1} << 12;

inline std::uint32_t Reverse(std::uint32_t x, int bits) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    x = (x >> 16) | (x << 16);
    return x >> (32 - bits);
}

constexpr int kTableBits = 11;
// Entry k is k written backwards in kTableBits bits.
constexpr auto kReversed = [] {
    std::array<std::uint16_t, std::size_t{1} << kTableBits> table{};
    for (std::size_t k = 0; k < table.size(); ++k)
        for (int b = 0; b < kTableBits; ++b)
            if ((k >> b) & 1) table[k] |= static_cast<std::uint16_t>(1u << (kTableBits - 1 - b));
    return table;
}();

// The reordering, with finish(k) applied to every element k once its final value is in place.
// False when `check` said stop.
template <typename Finish>
bool Reorder(double* re, double* im, std::size_t n, int bits, const CancelCheck& check, Finish&& finish) {
    if (bits <= 0) {
        for (std::size_t k = 0; k < n; ++k) finish(k);
        return true;
    }
    auto exchange = [&](std::size_t i, std::size_t r) {
        std::swap(re[i], re[r]);
        std::swap(im[i], im[r]);
        finish(i);
        finish(r);
    };
    if (bits <= kTableBits && n == std::size_t{1} << bits) {
        // A short spectrum is read from a copy in reversed order: no branch per index on whether
        // its pair was already exchanged, and the reversed indices come from a table. Up to 2^11
        // points (32 KB of copies on the stack): whether i < rev(i) is no pattern a predictor
        // learns, and at 2^11 points the exchanges took 1.6 µs more of the 58 of a run's arithmetic.
        double copyRe[std::size_t{1} << kTableBits], copyIm[std::size_t{1} << kTableBits];
        std::copy(re, re + n, copyRe);
        std::copy(im, im + n, copyIm);
        const int shift = kTableBits - bits;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t r = kReversed[k] >> shift;
            re[k] = copyRe[r];
            im[k] = copyIm[r];
            finish(k);
        }
        return true;
    }
    constexpr int kTile = 5;  // 2^5 doubles: four cache lines per row of a tile
    if (bits < 2 * kTile + 2) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t r = Reverse(static_cast<std::uint32_t>(i), bits);
            if (i < r)
                exchange(i, r);
            else if (i == r)
                finish(i);
        }
        return true;
    }
    // Index = [high | middle | low] with kTile-bit ends. All indices of one middle value m go to
    // middle value rev(m), and both tiles touch only 2^kTile short rows of each array. The tile
    // pair {m, rev(m)} is handled once, by the smaller m; pairs within a self-mirrored tile once
    // each, by their smaller index. Every element moves, and is finished, in exactly one task.
    const int middleBits = bits - 2 * kTile;
    const std::size_t side = std::size_t{1} << kTile;
    const std::size_t middles = std::size_t{1} << middleBits;
    std::size_t reversedLow[side];
    for (std::size_t l = 0; l < side; ++l) reversedLow[l] = Reverse(static_cast<std::uint32_t>(l), kTile);
    return ParallelForChecked(
        middles, std::max<std::size_t>(1, kGrain / (side * side)), side * side, check,
        [&](std::size_t m0, std::size_t m1) {
            for (std::size_t m = m0; m < m1; ++m) {
                const std::size_t rm = Reverse(static_cast<std::uint32_t>(m), middleBits);
                if (m > rm) continue;
                for (std::size_t h = 0; h < side; ++h) {
                    const std::size_t base = (h << (bits - kTile)) | (m << kTile);
                    const std::size_t reversedBase = (rm << kTile) | reversedLow[h];
                    for (std::size_t l = 0; l < side; ++l) {
                        const std::size_t i = base | l;
                        const std::size_t r = reversedBase | (reversedLow[l] << (bits - kTile));
                        if (m < rm || i < r)
                            exchange(i, r);
                        else if (i == r)
                            finish(i);
                    }
                }
            }
        });
}

}  // namespace

void BitReverse(double* re, double* im, std::size_t n, int bits) {
    Reorder(re, im, n, bits, CancelCheck{}, [](std::size_t) {});
}

bool BitReverseAmplitudes(double* re, double* im, double* amplitude, std::size_t n, int bits,
                          const CancelCheck& check) {
    return Reorder(re, im, n, bits, check, [&](std::size_t k) {
        const Extended r = re[k], i = im[k];
        amplitude[k] = static_cast<double>(Sqrt(r * r + i * i));
    });
}

bool BitReverseScaled(double* re, double* im, std::size_t n, int bits, const CancelCheck& check) {
    if (std::has_single_bit(n)) {
        // Dividing by a power of two only moves the exponent, which extended precision always has
        // room for; the rounding to double that follows is then the one rounding of the exact
        // quotient, which is also what a product with the exact reciprocal in double gives.
        const double reciprocal = 1.0 / static_cast<double>(n);
        return Reorder(re, im, n, bits, check, [&](std::size_t k) {
            re[k] *= reciprocal;
            im[k] *= reciprocal;
        });
    }
    const auto count = static_cast<Extended>(n);
    return Reorder(re, im, n, bits, check, [&](std::size_t k) {
        re[k] = static_cast<double>(re[k] / count);
        im[k] = static_cast<double>(im[k] / count);
    });
}
}  // namespace zembrol::spectral::detail
