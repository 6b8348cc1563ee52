/*
 * Checks number formatting, number parsing and the code page 1251 conversions against fixed texts,
 * exact error messages and an independent converter. Tables pair values with texts, and loops over
 * refused texts compare the whole what() of the exception. The table of numbers near and beyond
 * the Double range runs twice, first in the locale the process has and then under a thread locale
 * with a decimal comma, which a scoped object sets and puts back.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/forms/SysUtils.hpp"

namespace zembrol::platform {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

// Fifteen significant digits decide several rows: 1234567890123456 has sixteen, so it is rounded
// to 1.23456789012346 and written with exponent 15. Going from 0.00001 to a tenth of it switches
// to scientific notation. Negative zero loses its sign.
const FloatCase kFloatCases[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {1.0, "1"},
    {0.1, "0.1"},
    {0.25, "0.25"},
    {-2.5, "-2.5"},
    {100.0, "100"},
    {1.0 / 3.0, "0.333333333333333"},
    {2.0 / 3.0, "0.666666666666667"},
    {0.00001, "0.00001"},  // the smallest magnitude in fixed notation
    {0.000001, "1E-6"},
    {0.0000123, "0.0000123"},
    {0.00000123, "1.23E-6"},
    {123456789012345.0, "123456789012345"},  // 15 digits before the point: still fixed
    {1e15, "1E15"},
    {1234567890123456.0, "1.23456789012346E15"},
    {1.5e300, "1.5E300"},
    {-4.9e-324, "-4.94065645841247E-324"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

class FloatToStrTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatToStrTest, GeneralFormatWith15Digits) {
    EXPECT_EQ(FloatToStr(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatToStrTest, ::testing::ValuesIn(kFloatCases));

// Compared exactly, without a tolerance: the text has to give the same Double as the literal.
// Digits on one side of the point are enough.
TEST(StrToFloatTest, ReadsDecimalNumbersWithPointAndExponent) {
    EXPECT_EQ(StrToFloat("0.1"), 0.1);
    EXPECT_EQ(StrToFloat("2"), 2.0);
    EXPECT_EQ(StrToFloat("-0.5"), -0.5);
    EXPECT_EQ(StrToFloat("+.5"), 0.5);
    EXPECT_EQ(StrToFloat("5."), 5.0);
    EXPECT_EQ(StrToFloat("1e-3"), 0.001);
    EXPECT_EQ(StrToFloat("-2.5E+2"), -250.0);
    EXPECT_EQ(StrToFloat("  0.75\t"), 0.75);
    EXPECT_EQ(StrToFloat("1E-400"), 0.0);  // below the Double range: zero, not an error
}

TEST(StrToFloatTest, GeneralFormatReadsBackToTheValueFor15DigitNumbers) {
    for (double v : {0.1, 0.3, 1e-5, 0.123456789012345, 1e15, 1.5e300, 7.0})
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << FloatToStr(v);
}

TEST(StrToFloatTest, RejectsWhatIsNotADecimalNumberNamingTheText) {
    // "1e400" is well formed but too large, "1e" and "1e+" lack the digits of the exponent, and
    // "0,5" has a comma for the point.
    for (const char* text : {"", " ", "abc", "0,5", "1e", "1e+", ".", "-", "1.2.3", "0x10", "inf", "nan",
                             "1e400", "--1", "1 2", "BandWith"}) {
        try {
            StrToFloat(text);
            // Goes on with the remaining texts after a failure, and names the one that was
            // accepted.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

// A German locale (decimal comma) for this thread while it lives: the one generated into the build
// tree (LOCPATH, see CMakeLists.txt) or the system's. Conversions must not notice it.
class CommaLocale {
public:
    // newlocale returns null when the locale is not installed; the thread then keeps its locale
    // and Active() is false. uselocale changes the calling thread alone and returns the locale it
    // had.
    CommaLocale() : FLocale(newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr)) {
        if (FLocale != nullptr) FPrevious = uselocale(FLocale);
    }
    // The former locale must be current again before FLocale is freed, since freeing a locale
    // still in use is undefined.
    ~CommaLocale() {
        if (FLocale == nullptr) return;
        uselocale(FPrevious);
        freelocale(FLocale);
    }
    // A copy would free the same locale a second time.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    // Asks for the separator really in force, as a locale without a decimal comma would prove
    // nothing.
    bool Active() const { return FLocale != nullptr && std::string(localeconv()->decimal_point) == ","; }

private:
    locale_t FLocale;
    locale_t FPrevious = nullptr;
};

struct RangeCase {
    std::string text;
    double value;  // NaN: refused
};

// Mantissa and exponent count together: 0.0001e-320 is 1e-324 and 123456e-330 is about 1.2e-325,
// both less than half the least subnormal, so they round to zero. Negative texts keep their sign
// as -0.0.
const RangeCase kRangeCases[] = {
    {"1.5e-400", 0.0},      {"-1.5e-400", -0.0},
    {"0.0001e-320", 0.0},   {"123456e-330", 0.0},
    {"4.9e-324", 4.9e-324},  // the least subnormal is still a Double
    {"1e400", NAN},         {"1" + std::string(400, '0') + "e-50", NAN},  // 10^350
    {"2.5", 2.5},
};

TEST(StrToFloatTest, NumbersBeyondTheRangeReadTheSameInEveryLocale) {
    auto check = [](const char* where) {
        for (const RangeCase& c : kRangeCases) {
            // NaN equals nothing, itself included, so the mark for a refused text has to be tested
            // with isnan.
            if (std::isnan(c.value)) {
                EXPECT_THROW(StrToFloat(c.text), EConvertError) << c.text << " " << where;
                continue;
            }
            // Starting from NaN, a call that throws also fails the comparison below instead of
            // passing by chance.
            double value = NAN;
            EXPECT_NO_THROW(value = StrToFloat(c.text)) << c.text << " " << where;
            EXPECT_EQ(value, c.value) << c.text << " " << where;
            // 0.0 == -0.0 holds, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text << " " << where;
        }
        EXPECT_EQ(FloatToStr(0.25), "0.25") << where;
        EXPECT_EQ(FloatToStr(-1.5e-7), "-1.5E-7") << where;
    };
    check("in the process locale");
    const CommaLocale german;
    // Leaves the test at this point; the results of the first run stand.
    if (!german.Active()) GTEST_SKIP() << "no de_DE.UTF-8 locale to be had (Debian: locales)";
    check("in de_DE.UTF-8");
}

TEST(StrToIntTest, ReadsDecimalIntegersInThe32BitRange) {
    EXPECT_EQ(StrToInt("0"), 0);
    EXPECT_EQ(StrToInt("12"), 12);
    EXPECT_EQ(StrToInt("-3"), -3);
    EXPECT_EQ(StrToInt("+7"), 7);
    EXPECT_EQ(StrToInt(" 42 "), 42);
    EXPECT_EQ(StrToInt("007"), 7);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

TEST(StrToIntTest, RejectsOtherTextsNamingTheText) {
    // The two ten-digit numbers lie one beyond either end of the range; the one of twenty digits
    // exceeds 64 bits as well.
    for (const char* text : {"", "   ", "+", "-", "1.0", "12a", "1e3", "0x10", "2147483648", "-2147483649",
                             "99999999999999999999", "1 2"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// glibc's converter is the oracle for the code page table.
std::string IconvCp1251(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    // iconv moves both pointers and lowers both counts. A two-byte letter leaves 6 of the 8 output
    // bytes, so the result has 8 - 6 = 2 bytes.
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    const std::size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    // Closed before the result is examined, so the failing path releases the converter too.
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "invalid";
    return std::string(out, sizeof out - outLeft);
}

TEST(CodePageTest, Cp1251DecodesEveryByteAsGlibcDoesAndEncodesBack) {
    for (int b = 0; b < 256; ++b) {
        // Built from a count and a character, because byte 0 taken as a C string would give an
        // empty text.
        const std::string byte(1, static_cast<char>(b));
        const std::string expected = IconvCp1251(static_cast<unsigned char>(b));
        // Not encoded back: U+FFFD is outside the code page and would come out as '?'.
        if (expected == "invalid") {
            EXPECT_EQ(Cp1251ToUtf8(byte), "\xEF\xBF\xBD") << b;
            continue;
        }
        EXPECT_EQ(Cp1251ToUtf8(byte), expected) << b;
        EXPECT_EQ(Utf8ToCp1251(expected), byte) << b;
    }
    EXPECT_EQ(Utf8ToCp1251("Режим работы"), "\xD0\xE5\xE6\xE8\xEC \xF0\xE0\xE1\xEE\xF2\xFB");
    // One '?' for each character, not for each of its three bytes.
    EXPECT_EQ(Utf8ToCp1251("日本"), "??");
    EXPECT_EQ(Utf8ToCp1251("\xD0"), "?");  // a truncated sequence
}

}  // namespace
}  // namespace zembrol::platform
