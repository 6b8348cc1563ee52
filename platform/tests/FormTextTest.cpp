#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "platform/FormText.hpp"

namespace zembrol::platform {
namespace {

// Builds a tree three objects deep that holds strings, an integer, a double, symbols and lists.
// The trailing zeros are line numbers, which a tree made in code does not have. A boolean is
// stored as the symbol False, not as a value kind of its own. push_back copies, so combo has to be
// filled before it goes into filter, and filter before it goes into root; a property added
// afterwards would be lost.
FormObject Sample() {
    FormObject root{"Form1", "TForm", {}, {}, 0};
    root.properties.push_back({"Caption", std::string("It's a \"form\" — форма"), 0});
    root.properties.push_back({"Left", std::int64_t{-12}, 0});
    FormObject filter{"LowPassFilter1", "TLowPassFilter", {}, {}, 0};
    filter.properties.push_back({"Mode", FormSymbol{"mdLowPassFilter"}, 0});
    filter.properties.push_back({"BandWidth", 0.1, 0});
    filter.properties.push_back({"Overshoot", FormSymbol{"False"}, 0});
    filter.properties.push_back({"Font.Name", std::string("Liberation Sans"), 0});
    FormObject combo{"ComboBox1", "TComboBox", {}, {}, 0};
    combo.properties.push_back({"Items", FormList{{"edSmall", "ed'Medium", "", "a\tb\r\n"}}, 0});
    combo.properties.push_back({"Empty", FormList{}, 0});
    filter.children.push_back(combo);
    root.children.push_back(filter);
    return root;
}

// Compares trees value for value, ignoring the line numbers the parser adds.
void ExpectSameTree(const FormObject& a, const FormObject& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.className, b.className);
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves just this
    // call, so after a mismatch in a child the caller still goes on to compare its siblings.
    ASSERT_EQ(a.properties.size(), b.properties.size()) << a.name;
    for (std::size_t i = 0; i < a.properties.size(); ++i) {
        EXPECT_EQ(a.properties[i].name, b.properties[i].name);
        // Comparing the variants compares the kind as well as the content: integer 1 and double
        // 1.0 differ here. A NaN would never compare equal, so trees holding one cannot be checked
        // this way.
        EXPECT_EQ(a.properties[i].value, b.properties[i].value) << a.properties[i].name;
    }
    ASSERT_EQ(a.children.size(), b.children.size());
    for (std::size_t i = 0; i < a.children.size(); ++i) ExpectSameTree(a.children[i], b.children[i]);
}

// Fixes the exact text, since a round trip alone would also pass if writer and parser changed
// together. Properties come before child objects, and nesting adds two spaces. A quote inside a
// string is doubled, and control characters leave the quotes as decimal codes, so a, tab, b, CR,
// LF becomes 'a'#9'b'#13#10. The closing parenthesis follows the last list item on its line, and
// an empty list is ().
TEST(FormTextTest, WritesTheDocumentedLayout) {
    EXPECT_EQ(WriteFormText(Sample()),
              "object Form1: TForm\n"
              "  Caption = 'It''s a \"form\" — форма'\n"
              "  Left = -12\n"
              "  object LowPassFilter1: TLowPassFilter\n"
              "    Mode = mdLowPassFilter\n"
              "    BandWidth = 0.1\n"
              "    Overshoot = False\n"
              "    Font.Name = 'Liberation Sans'\n"
              "    object ComboBox1: TComboBox\n"
              "      Items = (\n"
              "        'edSmall'\n"
              "        'ed''Medium'\n"
              "        ''\n"
              "        'a'#9'b'#13#10)\n"
              "      Empty = ()\n"
              "    end\n"
              "  end\n"
              "end\n");
}

TEST(FormTextTest, RoundTripsATreeAndRecordsLines) {
    FormObject back = ParseFormText(WriteFormText(Sample()), "f.zfm");
    ExpectSameTree(Sample(), back);
    EXPECT_EQ(back.line, 1);
    EXPECT_EQ(back.children[0].line, 4);
    EXPECT_EQ(back.children[0].Find("BandWidth")->line, 6);
    EXPECT_EQ(back.Find("Missing"), nullptr);
}

// Covers signed zeros, the smallest subnormal, both ends of the normal range and the infinities,
// then fills up with random bit patterns to 2000 values. Whole values such as 100.0 matter too:
// they must be written so that they read back as a double and not as an integer.
TEST(FormTextTest, DoublesReadBackBitForBit) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.1,
                                  1.0 / 3,
                                  100.0,
                                  1e20,
                                  1e-300,
                                  5e-324,
                                  -2.5,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    // The fixed seed gives the same sequence on every run, so a failing value can be reproduced.
    std::mt19937_64 random(7);
    while (values.size() < 2000) {
        double d = std::bit_cast<double>(random());
        // NaN is left out because it has many bit patterns but a single spelling, nan, so its bits
        // need not survive the trip; it gets its own check below.
        if (!std::isnan(d)) values.push_back(d);
    }
    for (double d : values) {
        FormObject root{"A", "T", {{"X", d, 0}}, {}, 0};
        FormObject back = ParseFormText(WriteFormText(root), "f");
        // Stops the test with the written text if the kind changed, before std::get would throw on
        // the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<double>(back.properties[0].value)) << WriteFormText(root);
        // Comparing bits tells -0.0 from 0.0, which == treats as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(back.properties[0].value)),
                  std::bit_cast<std::uint64_t>(d))
            << WriteFormText(root);
    }
    FormObject nan{"A", "T", {{"X", std::numeric_limits<double>::quiet_NaN(), 0}}, {}, 0};
    EXPECT_EQ(WriteFormText(nan), "object A: T\n  X = nan\nend\n");
    EXPECT_TRUE(std::isnan(std::get<double>(ParseFormText(WriteFormText(nan), "f").properties[0].value)));
}

// The minimum is the hard case: its magnitude, 9223372036854775808, is one more than the largest
// positive value, so it cannot be read as a positive integer and then negated. std::get also
// throws if the number came back as a double.
TEST(FormTextTest, IntegersCoverTheWholeRange) {
    for (std::int64_t v : {std::int64_t{0}, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        FormObject root{"A", "T", {{"X", v, 0}}, {}, 0};
        EXPECT_EQ(std::get<std::int64_t>(ParseFormText(WriteFormText(root), "f").properties[0].value), v);
    }
}

TEST(FormTextTest, LongStringsSplitIntoLinesUnderTheLimit) {
    std::string text;
    // Gives 429 two-byte letters, 234 newlines and 2337 plain letters. A newline between quoted
    // parts is written as '#10', five bytes, so the contents need 858 + 1170 + 2337 = 4365 bytes,
    // more than one 4096-byte line can hold. A split must also not fall inside a two-byte letter
    // or a code.
    for (int i = 0; i < 3000; ++i) text += (i % 7 == 0) ? "ж" : (i % 11 == 0) ? "\n" : "x";
    FormObject root{"A", "T", {{"S", text, 0}, {"L", FormList{{text, text}}, 0}}, {}, 0};
    std::string written = WriteFormText(root);
    std::size_t start = 0;
    while (start < written.size()) {
        // Newlines in the value are written as #10, so a raw newline in the output can only end a
        // line. The last line ends in one too, which brings start exactly to written.size().
        std::size_t end = written.find('\n', start);
        EXPECT_LE(end - start, MaxFormLineLength);
        start = end + 1;
    }
    ExpectSameTree(root, ParseFormText(written, "f"));
}

struct ReadCase {
    // Becomes part of the test's name, so it must be unique in its table and consist of ASCII
    // letters and digits.
    const char* title;
    std::string text;
    FormValue expected;
};

class ReadValueTest : public ::testing::TestWithParam<ReadCase> {};

// The value is placed as the one property of a minimal object, so a case may span several lines as
// long as the text remains a single value.
TEST_P(ReadValueTest, ReadsTheValue) {
    const ReadCase& c = GetParam();
    FormObject root = ParseFormText("object A: T\n  X = " + c.text + "\nend\n", "f");
    EXPECT_EQ(root.properties.at(0).value, c.expected);
}

// Pieces that touch are glued: 'a'#1080#10'b' is one string, with 1080 standing for и. A + joins
// pieces across blanks or a line break, while inside a list a blank separates items, so ( 'a'  'b'
// ) has two. A number too small for a double, 1e-400, becomes 0.0 rather than an error. A raw tab
// is allowed between quotes.
const ReadCase kReadCases[] = {
    {"plus", "+7", std::int64_t{7}},
    {"leadingZeros", "007", std::int64_t{7}},
    {"exponent", "1e3", 1000.0},
    {"fractionOnly", ".5", 0.5},
    {"underflowIsZero", "1e-400", 0.0},
    {"inf", "-inf", -std::numeric_limits<double>::infinity()},
    {"codePoints", "'a'#1080#10'b'", std::string("aи\nb")},
    {"glued", "#39#39", std::string("''")},
    {"plusOnOneLine", "'a' + #98", std::string("ab")},
    {"continued", "'ab' +\n      'cd'", std::string("abcd")},
    {"tabInQuotes", "'a\tb'", std::string("a\tb")},
    {"symbol", "mdRecursive", FormSymbol{"mdRecursive"}},
    {"listOnOneLine", "( 'a'  'b' )", FormList{{"a", "b"}}},
    {"listOverLines", "(\n 'a'\n\n 'b'#10)", FormList{{"a", "b\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReadValueTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(FormTextTest, AcceptsBomCrLfBlankLinesAndBlanks) {
    FormObject root = ParseFormText("\xEF\xBB\xBF\r\n\t object A :\tT \r\n\r\n  X=1\r\n  end  \r\n\r\n", "f");
    EXPECT_EQ(root.name, "A");
    EXPECT_EQ(root.properties.at(0).line, 4);
}

struct BadCase {
    const char* title;
    std::string text;
    std::string what;  // the exact message, "FILE:LINE: ..."
};

class BadTextTest : public ::testing::TestWithParam<BadCase> {};

// The whole message is compared, so rewording an error in the parser means changing this table as
// well. An exception of another type is not caught here and fails the test.
TEST_P(BadTextTest, NamesFileLineAndWhatWasExpected) {
    const BadCase& c = GetParam();
    try {
        ParseFormText(c.text, "bad.zfm");
        FAIL() << "no error for " << c.title;
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), c.what);
        EXPECT_EQ(e.File(), "bad.zfm");
    }
}

const std::string kHead = "object A: T\n";

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "object A" + std::to_string(i) + ": T\n";
    for (int i = 0; i < depth; ++i) text += "end\n";
    return text;
}

// missingEnd and truncatedLine differ by the final newline alone; without it the message gains
// "truncated file". In missingInnerEnd the single end closes B, so A is reported as open. C0 AF is
// an overlong slash and ED A0 80 encodes the surrogate 55296; 1114112 is one above the last code
// point. nulByte passes a length because a string built from a plain literal would stop at the
// zero byte.
const BadCase kBadCases[] = {
    {"empty", "", "bad.zfm:1: expected 'object' to begin the form, found an empty file"},
    {"blankOnly", "\n  \n", "bad.zfm:3: expected 'object' to begin the form, found an empty file"},
    {"notObject", "objet A: T\n", "bad.zfm:1: expected 'object' to begin the form, found 'objet'"},
    {"noName", "object : T\nend\n", "bad.zfm:1: expected a component name after 'object', found ':'"},
    {"invalidName", "object 1A: T\nend\n",
     "bad.zfm:1: invalid component name '1A': expected a letter or '_' followed by letters, digits or '_'"},
    {"noColon", "object A T\nend\n", "bad.zfm:1: expected ':' after the component name 'A', found 'T'"},
    {"noClass", "object A:\nend\n", "bad.zfm:1: expected a class name after 'A:', found the end of the line"},
    {"classJunk", "object A: T x\nend\n",
     "bad.zfm:1: expected the end of the line after the class name, found 'x'"},
    {"missingEnd", kHead + "  X = 1\n",
     "bad.zfm:2: expected 'end' of object 'A' (begun at line 1), found the end of the file"},
    {"missingInnerEnd", kHead + "  object B: T\n    X = 1\nend\n",
     "bad.zfm:4: expected 'end' of object 'A' (begun at line 1), found the end of the file"},
    {"truncatedLine", kHead + "  X = 1",
     "bad.zfm:2: truncated file: expected 'end' of object 'A' (begun at line 1), found the end of the file"},
    {"truncatedString", kHead + "  X = 'abc", "bad.zfm:2: truncated file: the string has no closing quote"},
    {"truncatedList", kHead + "  X = (\n 'a'\n", "bad.zfm:4: truncated file: expected ')' to close the list"},
    {"truncatedContinuation", kHead + "  X = 'a' +",
     "bad.zfm:2: truncated file: expected the rest of the string after '+'"},
    {"unterminatedString", kHead + "  X = 'abc\nend\n",
     "bad.zfm:2: unterminated string: expected a closing quote before the end of the line"},
    {"controlInString", kHead + "  X = 'a\x01'\nend\n",
     "bad.zfm:2: control character 1 in a string: write it as #1"},
    {"invalidUtf8", kHead + "  X = '\xC3\x28'\nend\n", "bad.zfm:2: invalid UTF-8 in a string"},
    {"overlongUtf8", kHead + "  X = '\xC0\xAF'\nend\n", "bad.zfm:2: invalid UTF-8 in a string"},
    {"surrogateUtf8", kHead + "  X = '\xED\xA0\x80'\nend\n", "bad.zfm:2: invalid UTF-8 in a string"},
    {"badCodePoint", kHead + "  X = #1114112\nend\n",
     "bad.zfm:2: expected a code point from 0 to 1114111 (no surrogate) after '#'"},
    {"surrogateCodePoint", kHead + "  X = #55296\nend\n",
     "bad.zfm:2: expected a code point from 0 to 1114111 (no surrogate) after '#'"},
    {"hashAlone", kHead + "  X = #\nend\n",
     "bad.zfm:2: expected a code point from 0 to 1114111 (no surrogate) after '#'"},
    {"plusWithoutString", kHead + "  X = 'a' + 1\nend\n",
     "bad.zfm:2: expected a string after '+', found '1'"},
    {"blankIsNoGlue", kHead + "  X = 'a' 'b'\nend\n",
     "bad.zfm:2: expected the end of the line after the value, found '''"},
    {"listOfNumbers", kHead + "  X = (1)\nend\n",
     "bad.zfm:2: expected a string or ')' in the list, found '1'"},
    {"noEquals", kHead + "  X 1\nend\n", "bad.zfm:2: expected '=' after the property name 'X', found '1'"},
    {"noValue", kHead + "  X =\nend\n",
     "bad.zfm:2: expected a value for the property 'X', found the end of the line"},
    {"junkValue", kHead + "  X = @\nend\n", "bad.zfm:2: expected a value for the property 'X', found '@'"},
    {"junkAfterValue", kHead + "  X = 1 2\nend\n",
     "bad.zfm:2: expected the end of the line after the value, found '2'"},
    {"badNumber", kHead + "  X = 1.5.2\nend\n", "bad.zfm:2: invalid number '1.5.2'"},
    {"hexNumber", kHead + "  X = 0x10\nend\n", "bad.zfm:2: invalid number '0x10'"},
    {"hugeInteger", kHead + "  X = 9223372036854775808\nend\n",
     "bad.zfm:2: integer out of range: 9223372036854775808"},
    {"hugeNumber", kHead + "  X = 1e400\nend\n", "bad.zfm:2: number out of range: 1e400"},
    // 10^400 · 10^-50: a negative exponent, and still far above the range.
    {"hugeMantissaSmallExponent", kHead + "  X = 1" + std::string(400, '0') + "e-50\nend\n",
     "bad.zfm:2: number out of range: 1" + std::string(400, '0') + "e-50"},
    {"badSymbol", kHead + "  X = a-b\nend\n", "bad.zfm:2: invalid symbol 'a-b'"},
    {"badPropertyName", kHead + "  X..Y = 1\nend\n", "bad.zfm:2: invalid property name 'X..Y'"},
    {"junkLine", kHead + "  = 1\nend\n", "bad.zfm:2: expected a property, 'object' or 'end', found '='"},
    {"nulByte", kHead + std::string("  \0", 3) + "\nend\n",
     "bad.zfm:2: expected a property, 'object' or 'end', found the byte 0"},
    {"duplicateProperty", kHead + "  X = 1\n  X = 2\nend\n",
     "bad.zfm:3: property 'X' given twice (first at line 2)"},
    {"junkAfterEnd", kHead + "end x\n", "bad.zfm:2: expected the end of the line after 'end', found 'x'"},
    {"secondRoot", kHead + "end\nobject B: T\nend\n",
     "bad.zfm:3: expected the end of the file after the 'end' of object 'A'"},
    {"longLine", kHead + "  X = '" + std::string(MaxFormLineLength, 'x') + "'\nend\n",
     "bad.zfm:2: line longer than 4096 bytes"},
    {"longName", kHead + "  " + std::string(MaxFormNameLength + 1, 'x') + " = 1\nend\n",
     "bad.zfm:2: name longer than 255 bytes: 'xxxxxxxxxxxxxxxxxxxx...'"},
    {"deepNesting", Nested(MaxFormDepth + 1), "bad.zfm:33: objects nested deeper than 32 levels"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadTextTest, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(FormTextTest, LimitsAreInclusive) {
    EXPECT_NO_THROW(ParseFormText(Nested(MaxFormDepth), "f"));
    // The two spaces, X, the blanks around =, the = itself and both quotes take 8 bytes, leaving
    // 4088 for the letters. The text below ends the line with CR LF, which shows that the CR is
    // not counted towards the limit.
    std::string line = "  X = '" + std::string(MaxFormLineLength - 8, 'x') + "'";
    ASSERT_EQ(line.size(), MaxFormLineLength);
    EXPECT_NO_THROW(ParseFormText(kHead + line + "\r\nend\n", "f"));
}

TEST(FormTextTest, WriterRefusesWhatCannotBeReadBack) {
    EXPECT_THROW(WriteFormText(FormObject{"1A", "T", {}, {}, 0}), std::invalid_argument);
    const std::string longest(MaxFormNameLength, 'n');
    EXPECT_NO_THROW(ParseFormText(WriteFormText(FormObject{longest, "T", {}, {}, 0}), "f"));
    EXPECT_THROW(WriteFormText(FormObject{longest + "n", "T", {}, {}, 0}), std::invalid_argument);
    EXPECT_THROW(WriteFormText(FormObject{"A", longest + "T", {}, {}, 0}), std::invalid_argument);
    EXPECT_THROW(WriteFormText(FormObject{"A", "T", {{"X", std::string("\xFF"), 0}}, {}, 0}),
                 std::invalid_argument);
    EXPECT_THROW(WriteFormText(FormObject{"A", "T", {{"X", FormSymbol{"nan"}, 0}}, {}, 0}),
                 std::invalid_argument);
}

TEST(FormTextTest, ErrorWithoutLineNamesTheFileOnly) {
    EXPECT_STREQ(EFormError("a.zfm", 0, "cannot open").what(), "a.zfm: cannot open");
    EXPECT_STREQ(EFormError("a.zfm", 3, "x").what(), "a.zfm:3: x");
}

}  // namespace
}  // namespace zembrol::platform
