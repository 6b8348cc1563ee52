/*
 * Decides from the text alone whether a decimal number is tiny or huge, by adding the decimal
 * place of its first non-zero digit to its exponent and looking at the sign of the sum.
 */
#include "platform/DoubleRange.hpp"

#include <cstddef>
#include <cstdint>

namespace zembrol::platform {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool BelowDoubleRange(std::string_view number) {
    const std::size_t n = number.size();
    std::size_t i = 0;
    if (i < n && (number[i] == '+' || number[i] == '-')) ++i;
    // The power of ten of the leading non-zero digit within the mantissa.
    bool nonZero = false;
    std::int64_t lead = 0;
    const std::size_t wholeStart = i;
    while (i < n && IsDigit(number[i])) ++i;
    for (std::size_t k = wholeStart; k < i && !nonZero; ++k)
        if (number[k] != '0') {
            nonZero = true;
            // Digits left of the point count down to 0 at the units: 250 gives 2. In the fraction,
            // 0.004 gives -3.
            lead = static_cast<std::int64_t>(i - k) - 1;
        }
    if (i < n && number[i] == '.') {
        const std::size_t fractionStart = ++i;
        while (i < n && IsDigit(number[i])) ++i;
        for (std::size_t k = fractionStart; k < i && !nonZero; ++k)
            if (number[k] != '0') {
                nonZero = true;
                lead = -static_cast<std::int64_t>(k - fractionStart) - 1;
            }
    }
    if (!nonZero) return true;
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < n && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < n && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        // Far beyond any mantissa's length the sign alone decides: stop growing there.
        constexpr std::int64_t kEnough = std::int64_t{1} << 40;
        // The cap is tested before each step, so the exponent stays below about 1.1e13 and cannot
        // overflow, while the remaining digits are still consumed.
        for (; i < n && IsDigit(number[i]); ++i)
            if (exponent < kEnough) exponent = exponent * 10 + (number[i] - '0');
    }
    // For 0.004e-400 the sum is -403, so below.
    return lead + (negative ? -exponent : exponent) < 0;
}

}  // namespace zembrol::platform
