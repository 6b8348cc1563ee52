#pragma once
/// Text conversions of the dialogs and the code page of their stored texts.
///
///     FloatToStr(0.25)      -> "0.25"        general format, 15 significant digits, '.' separator
///     FloatToStr(1e-7)      -> "1E-7"        scientific below 0.00001 and from 1E15 on
///     StrToFloat(" 2.5 ")   -> 2.5           blanks around the number are allowed
///     StrToInt("12")        -> 12            decimal only, 32-bit signed
///     StrToInt("abc")       throws EConvertError("'abc' is not a valid integer value")
#include <stdexcept>
#include <string>
#include <string_view>

namespace zembrol::platform {

/// A text that does not convert to the asked-for number; what() quotes the text.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

/// General format: the shortest of fixed and scientific notation with 15 significant digits, trailing
/// zeros dropped, a point only when needed; fixed while the value has at most 15 digits before the point
/// and is at least 0.00001 in magnitude. NaN reads "NAN", infinities "INF" and "-INF".
std::string FloatToStr(double value);
/// Decimal number with '.' as separator and an optional exponent (`1e-3`, `-2.5E+2`); blanks around it
/// are skipped. Empty texts, other characters, "inf"/"nan" and values beyond the Double range throw.
double StrToFloat(std::string_view text);

std::string IntToStr(long long value);
/// Optional sign and decimal digits, blanks around them skipped; outside -2^31 .. 2^31-1 throws.
int StrToInt(std::string_view text);

/// Code page 1251 (Cyrillic) to UTF-8 and back. Bytes without a character in the code page (0x98)
/// decode to U+FFFD; characters outside the code page encode as '?'.
std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text);

}  // namespace zembrol::platform
