/*
 * Converts numbers to and from text and text between code page 1251 and UTF-8, independently of
 * the process locale. The parsers trim blanks, check the syntax themselves and throw EConvertError
 * quoting the untrimmed input. The encoders share one mapping from byte to code point: decoding
 * applies it directly and encoding searches it in reverse. Encoding does not throw on bad or
 * unmappable text but writes '?' in its place.
 */
#include "platform/forms/SysUtils.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/DoubleRange.hpp"

namespace zembrol::platform {

namespace {

// Strips spaces and tabs only; a line break stays and makes the number invalid. The result is a
// view into the caller's text.
std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Sign, digits with at most one '.', at least one digit, optional exponent with digits.
bool IsDecimalNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        int expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

// Code points of bytes 0x80 .. 0xBF; 0xC0 .. 0xFF are U+0410 .. U+044F.
constexpr std::array<char32_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// The letters from 0xC0 up are consecutive in both sets, so 0xC1 gives 0x0410 + 1 = 0x0411; only
// the middle range needs the table.
char32_t Cp1251ToCodePoint(unsigned char byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
    return kCp1251High[byte - 0x80];
}

// Three bytes are enough because the code page yields nothing above 0xFFFD. For example 0x0410
// becomes 0xD0 0x90 and 0x20AC becomes 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Negative zero also ends here and loses its sign.
    if (value == 0.0) return "0";
    // 14 digits after the point round to 15 significant ones: d.dddddddddddddde[+-]x, with '.'
    // whatever the process locale.
    char buffer[40];
    // Formatting the absolute value keeps the sign out of the buffer, so text[0] is the first
    // digit and text[1] the point. 1234.5 gives 1.23450000000000e+03.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value),
                                       std::chars_format::scientific, 14);
    *written.ptr = '\0';
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    digits += text[0];
    digits.append(text.substr(2, e - 2));
    // Read after rounding, so a carry such as 9.99... to 10 is already in the exponent. atoi needs
    // the terminator written above.
    const int exponent = std::atoi(buffer + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    // Plain notation covers exponents -5 to 14: 0.00001 is written out, while 1e15 becomes 1E15.
    if (exponent < 15 && exponent >= -5) {
        if (exponent >= 0) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            // Too few digits for the whole part are padded with zeros: 100 has digits "1" and
            // whole 3. 1234.5 has "12345" and whole 4, so the point goes after the fourth digit.
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole) + "." + digits.substr(whole);
            }
        } else {
            // Exponent -3 puts two zeros between the point and the first digit.
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out.append(".").append(digits, 1);
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

double StrToFloat(std::string_view text) {
    const std::string_view s = Trim(text);
    // Checked first because from_chars would also take "inf" and "nan" and would stop quietly at
    // trailing text. So the NAN and INF that FloatToStr writes are not read back.
    if (IsDecimalNumber(s)) {
        // from_chars takes no leading '+'.
        std::string_view digits = s.front() == '+' ? s.substr(1) : s;
        double value = 0.0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size() && std::isfinite(value))
            return value;
        // A value too small for a Double is zero, of the text's sign; one too large is not a number
        // of this type.
        if (error == std::errc::result_out_of_range && BelowDoubleRange(digits))
            return digits.front() == '-' ? -0.0 : 0.0;
    }
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

std::string IntToStr(long long value) {
    return std::to_string(value);
}

int StrToInt(std::string_view text) {
    std::string_view s = Trim(text);
    bool ok = !s.empty();
    bool negative = false;
    if (ok && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::int64_t value = 0;
    // Rejects a sign with nothing after it.
    ok = ok && !s.empty();
    for (char c : s) {
        if (!ok) break;
        if (!IsDigit(c)) {
            ok = false;
        } else {
            value = value * 10 + (c - '0');
            // The value before each step is at most 2^32, so ten times that plus a digit fits
            // easily in 64 bits.
            if (value > std::int64_t{1} << 32) ok = false;  // stops growth long before overflow
        }
    }
    if (negative) value = -value;
    // Tested after negation in 64 bits, so -2147483648 is accepted while 2147483648 is not.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int>(value);
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    // The cast matters where char is signed: 0xC0 would otherwise be negative.
    for (char c : text) AppendUtf8(out, Cp1251ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, length = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, length = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, length = 4;
        } else {
            c = 0xFFFD;
        }
        // A sequence cut off by the end of the text becomes a single '?' for all the bytes left.
        if (i + length > text.size()) length = text.size() - i, c = 0xFFFD;
        for (std::size_t k = 1; k < length && c != 0xFFFD; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) {
                c = 0xFFFD;
                // Consumes only the bytes before the bad one, which is then read as a new start:
                // 0xD0 followed by 'A' gives "?A".
                length = k;
            } else {
                // Each continuation byte adds six bits: 0xD0 0x90 gives 0x10, then 0x10 * 64 +
                // 0x10 = 0x0410.
                c = (c << 6) | (cont & 0x3F);
            }
        }
        i += length;
        char encoded = '?';
        if (c < 0x80) {
            encoded = static_cast<char>(c);
        } else {
            for (int byte = 0x80; byte <= 0xFF; ++byte) {
                // Byte 0x98 has no character and maps to 0xFFFD, the marker for bad input here;
                // skipping it lets such input stay '?'.
                if (byte != 0x98 && Cp1251ToCodePoint(static_cast<unsigned char>(byte)) == c) {
                    encoded = static_cast<char>(byte);
                    break;
                }
            }
        }
        out += encoded;
    }
    return out;
}

}  // namespace zembrol::platform
