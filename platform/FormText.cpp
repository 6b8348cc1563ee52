#include "platform/FormText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

#include "platform/DoubleRange.hpp"

namespace zembrol::platform {

namespace {

// Plain ASCII ranges instead of the C library's character tests, so the process locale cannot
// change what counts as a name.
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || IsDigit(c);
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsIdent(std::string_view s) {
    if (s.empty() || !IsIdentStart(s.front())) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

}  // namespace

FormNameFault CheckFormName(std::string_view name) {
    if (name.size() > MaxFormNameLength) return FormNameFault::TooLong;
    return IsIdent(name) ? FormNameFault::Valid : FormNameFault::NotIdentifier;
}

namespace {

// Each part between dots must be an identifier: Font.Name passes, while Font. and A..B fail on
// their empty part.
bool IsPropertyName(std::string_view s) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        if (!IsIdent(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

/// Length of the UTF-8 sequence at s[0], or 0 when it is not a well-formed one (overlong forms,
/// surrogates and code points above U+10FFFF are refused).
std::size_t Utf8SequenceLength(std::string_view s) {
    // The first byte is read without a check, so `s` must not be empty.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // The lead bytes C0 and C1 are left out because they could only start overlong forms, and
    // those from F5 up because they would exceed U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
        // 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 has the right shape but decodes to 0,
    // and ED A0 80 to the surrogate D800.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Does no range check of its own; the caller has to refuse surrogates and values above 0x10FFFF
// first. Code point 233 (0xE9) becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

//==== reader ====================================================================

class Parser {
public:
    // The text and the file name are not copied, so both must outlive the parser. A UTF-8 byte
    // order mark is dropped here, since it would otherwise be taken for the start of the first
    // word.
    Parser(std::string_view text, const std::string& fileName) : FText(text), FFile(fileName) {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF") FText.remove_prefix(3);
    }

    FormObject Run() {
        CheckLineLengths();
        SkipBlankLines();
        if (AtEnd()) Fail("expected 'object' to begin the form, found an empty file");
        std::string word = ReadWord();
        // Keywords are compared exactly, so `Object` is refused.
        if (word != "object") Fail("expected 'object' to begin the form, found " + Describe(word));
        FormObject root = ParseObject(1);
        SkipBlankLines();
        if (!AtEnd()) Fail("expected the end of the file after the 'end' of object '" + root.name + "'");
        return root;
    }

private:
    std::string_view FText;
    const std::string& FFile;
    std::size_t FPos = 0;
    // Advanced by NextLine alone. Code that passes a line feed in another way would make every
    // later error name the wrong line.
    int FLine = 1;

    [[noreturn]] void Fail(const std::string& message) const { throw EFormError(FFile, FLine, message); }

    bool AtEnd() const { return FPos >= FText.size(); }
    // The zero at the end of the text matches none of the characters callers compare with, which
    // spares them a separate end check.
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
    // The end of the text counts as a line end, so the last line needs no line feed. A carriage
    // return counts only directly before a line feed.
    bool AtLineEnd() const {
        return AtEnd() || FText[FPos] == '\n' ||
               (FText[FPos] == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n');
    }

    // Checked up front, so that no later step meets a line the limit forbids.
    void CheckLineLengths() {
        // Uses its own line counter, because the parser has not moved yet and FLine still stands
        // at 1.
        int line = 1;
        std::size_t start = 0;
        while (start <= FText.size()) {
            std::size_t end = FText.find('\n', start);
            if (end == std::string_view::npos) end = FText.size();
            std::size_t length = end - start;
            // The carriage return of a CR LF pair is not part of the line's length. The test for a
            // length above 0 keeps `end - 1` within this line.
            if (length > 0 && end < FText.size() && FText[end - 1] == '\r') --length;
            if (length > MaxFormLineLength)
                throw EFormError(FFile, line,
                                 "line longer than " + std::to_string(MaxFormLineLength) + " bytes");
            if (end == FText.size()) break;
            start = end + 1;
            ++line;
        }
    }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(FText[FPos])) ++FPos;
    }

    void NextLine() {  // at a line end: step over it
        if (AtEnd()) return;
        // A CR LF pair takes two steps but counts as one line. Called anywhere but at a line end,
        // this would swallow an ordinary character.
        if (FText[FPos] == '\r') ++FPos;
        ++FPos;
        ++FLine;
    }

    void SkipBlankLines() {
        // Stops on the first character that is not blank, with the indentation before it already
        // skipped, so callers can read a word at once.
        while (true) {
            SkipBlanks();
            if (AtEnd() || !AtLineEnd()) return;
            NextLine();
        }
    }

    void ExpectLineEnd(const char* after) {
        SkipBlanks();
        if (!AtLineEnd())
            Fail(std::string("expected the end of the line after ") + after + ", found " + Found());
        // The line is left only after the check has passed, so the error above still names the
        // line it is about.
        NextLine();
    }

    // A run of characters that may form a word, number or dotted name.
    std::string ReadWord() {
        // Taking signs and dots along keeps 1.5e-3 or Font.Name in one piece; whether the word
        // makes sense is for the caller to check. The result is empty, and the position unchanged,
        // when no such character stands here.
        std::size_t start = FPos;
        while (!AtEnd() &&
               (IsIdentChar(FText[FPos]) || FText[FPos] == '.' || FText[FPos] == '+' || FText[FPos] == '-'))
            ++FPos;
        return std::string(FText.substr(start, FPos - start));
    }

    std::string Found() const {
        if (AtEnd()) return "the end of the file";
        if (AtLineEnd()) return "the end of the line";
        unsigned char c = static_cast<unsigned char>(FText[FPos]);
        // Bytes outside printable ASCII are given as numbers, so that a message does not contain a
        // control character or a fragment of a UTF-8 sequence.
        if (c < 0x20 || c >= 0x7F) return "the byte " + std::to_string(c);
        return std::string("'") + static_cast<char>(c) + "'";
    }

    // Short names keep every line the writer makes, at any depth, under the line limit.
    void CheckNameLength(const std::string& name) const {
        if (name.size() > MaxFormNameLength)
            Fail("name longer than " + std::to_string(MaxFormNameLength) + " bytes: '" + name.substr(0, 20) +
                 "...'");
    }

    std::string Describe(const std::string& word) const { return word.empty() ? Found() : "'" + word + "'"; }

    [[noreturn]] void FailMissingEnd(const FormObject& object) const {
        bool truncated = !FText.empty() && FText.back() != '\n';
        int line = truncated ? FLine : std::max(1, FLine - 1);  // the file's last line
        throw EFormError(FFile, line,
                         std::string(truncated ? "truncated file: " : "") + "expected 'end' of object '" +
                             object.name + "' (begun at line " + std::to_string(object.line) +
                             "), found the end of the file");
    }

    // After the word 'object': "Name: TClass" to the end of the line, then the body up to 'end'.
    FormObject ParseObject(int depth) {
        if (depth > MaxFormDepth)
            Fail("objects nested deeper than " + std::to_string(MaxFormDepth) + " levels");
        FormObject object;
        object.line = FLine;
        SkipBlanks();
        std::size_t start = FPos;
        while (!AtEnd() && !IsBlank(FText[FPos]) && FText[FPos] != ':' && !AtLineEnd()) ++FPos;
        object.name = std::string(FText.substr(start, FPos - start));
        if (object.name.empty()) Fail("expected a component name after 'object', found " + Found());
        CheckNameLength(object.name);
        if (CheckFormName(object.name) != FormNameFault::Valid)
            Fail("invalid component name '" + object.name +
                 "': expected a letter or '_' followed by letters, digits or '_'");
        SkipBlanks();
        if (Peek() != ':')
            Fail("expected ':' after the component name '" + object.name + "', found " + Found());
        ++FPos;
        SkipBlanks();
        start = FPos;
        while (!AtEnd() && IsIdentChar(FText[FPos])) ++FPos;
        object.className = std::string(FText.substr(start, FPos - start));
        CheckNameLength(object.className);
        if (CheckFormName(object.className) != FormNameFault::Valid)
            Fail("expected a class name after '" + object.name + ":', found " + Describe(object.className));
        ExpectLineEnd("the class name");

        std::map<std::string, int, std::less<>> seen;
        while (true) {
            SkipBlankLines();
            if (AtEnd()) FailMissingEnd(object);
            std::string word = ReadWord();
            if (word == "end") {
                ExpectLineEnd("'end'");
                return object;
            }
            if (word == "object") {
                object.children.push_back(ParseObject(depth + 1));
                continue;
            }
            if (word.empty()) Fail("expected a property, 'object' or 'end', found " + Found());
            CheckNameLength(word);
            if (!IsPropertyName(word)) Fail("invalid property name '" + word + "'");
            auto [it, inserted] = seen.emplace(word, FLine);
            if (!inserted)
                Fail("property '" + word + "' given twice (first at line " + std::to_string(it->second) +
                     ")");
            FormProperty property;
            property.name = word;
            property.line = FLine;
            SkipBlanks();
            if (Peek() != '=') Fail("expected '=' after the property name '" + word + "', found " + Found());
            ++FPos;
            SkipBlanks();
            property.value = ParseValue(word);
            ExpectLineEnd("the value");
            object.properties.push_back(std::move(property));
        }
    }

    FormValue ParseValue(const std::string& property) {
        // The first character settles the kind of value, so no branch has to back out and try
        // another.
        char c = Peek();
        if (c == '\'' || c == '#') return ParseString();
        if (c == '(') return ParseList();
        if (IsDigit(c) || c == '-' || c == '+' || c == '.') return ParseNumber(ReadWord());
        if (IsIdentStart(c)) {
            std::string word = ReadWord();
            // These two words look like symbols but are numbers. With a sign in front they reach
            // ParseNumber through the branch above.
            if (word == "inf" || word == "nan") return ParseNumber(word);
            CheckNameLength(word);
            if (!IsIdent(word)) Fail("invalid symbol '" + word + "'");
            return FormSymbol{word};
        }
        Fail("expected a value for the property '" + property + "', found " + Found());
    }

    FormValue ParseNumber(const std::string& word) {
        std::string_view digits = word;
        bool negative = false;
        // The sign is taken off by hand because std::from_chars accepts no leading plus, and
        // because the integer path needs the bare magnitude.
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits == "inf")
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        if (digits == "nan") return std::numeric_limits<double>::quiet_NaN();
        bool isInteger = !digits.empty();
        for (char d : digits) isInteger = isInteger && IsDigit(d);
        // The spelling decides the type: 100 is an integer, 100.0 and 1e2 are doubles.
        if (isInteger) {
            // Parse the magnitude as unsigned so that the most negative integer reads too.
            std::uint64_t magnitude = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            constexpr std::uint64_t limit = std::uint64_t{1} << 63;
            // A magnitude of 2^63 is allowed only with a minus: -9223372036854775808 reads, the
            // same digits without the sign are out of range.
            if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit ||
                (!negative && magnitude == limit))
                Fail("integer out of range: " + word);
            // Negating in unsigned arithmetic avoids signed overflow: for 2^63, ~magnitude + 1 is
            // 2^63 again, which converts to the smallest std::int64_t.
            return negative ? static_cast<std::int64_t>(~magnitude + 1)
                            : static_cast<std::int64_t>(magnitude);
        }
        double value = 0.0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole word has to be used up: in 1.5.2 the conversion stops at the second dot, so
        // the word is refused.
        if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size())
            Fail("invalid number '" + word + "'");
        if (ec == std::errc::result_out_of_range) {
            // A magnitude too small rounds to zero; one too large does not fit a double at all.
            if (!BelowDoubleRange(digits)) Fail("number out of range: " + word);
            // std::from_chars leaves the value unset on a range error. 1e-400 becomes 0.0 and
            // -1e-400 becomes -0.0, while 1e400 has failed above.
            value = 0.0;
        }
        return negative ? -value : value;
    }

    // Quoted parts and #N codes that touch one another, or are joined by '+' (which may end a line).
    std::string ParseString() {
        std::string out;
        // Set once a part has been read, even an empty one; a blank or a plus can continue the
        // string only after that.
        bool any = false;
        while (true) {
            char c = Peek();
            if (c == '\'') {
                ++FPos;
                while (true) {
                    if (AtEnd()) Fail("truncated file: the string has no closing quote");
                    char q = FText[FPos];
                    if (q == '\n' || q == '\r')
                        Fail("unterminated string: expected a closing quote before the end of the line");
                    if (q == '\'') {
                        // A doubled quote stands for one quote: 'it''s' reads as it's. Two quoted
                        // parts therefore cannot simply touch, 'a''b' being a single part with a
                        // quote inside; they need a plus or a code between them.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            out += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    unsigned char u = static_cast<unsigned char>(q);
                    // A raw tab is accepted, the other control characters are not. Line ends have
                    // been dealt with above, where they mean a missing closing quote.
                    if ((u < 0x20 && q != '\t') || u == 0x7F)
                        Fail("control character " + std::to_string(u) + " in a string: write it as #" +
                             std::to_string(u));
                    std::size_t n = Utf8SequenceLength(FText.substr(FPos));
                    if (n == 0) Fail("invalid UTF-8 in a string");
                    out.append(FText.substr(FPos, n));
                    FPos += n;
                }
                any = true;
            } else if (c == '#') {
                ++FPos;
                std::size_t start = FPos;
                while (!AtEnd() && IsDigit(FText[FPos]) && FPos - start < 8) ++FPos;
                std::uint32_t cp = 0;
                auto [end, ec] = std::from_chars(FText.data() + start, FText.data() + FPos, cp);
                // At most eight digits are read, which fit in 32 bits whatever they are. A ninth
                // digit still standing here makes the code invalid instead of turning into text.
                if (start == FPos || ec != std::errc() || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
                    (!AtEnd() && IsDigit(FText[FPos])))
                    Fail("expected a code point from 0 to 1114111 (no surrogate) after '#'");
                AppendUtf8(out, cp);
                any = true;
            } else if (any && (c == ' ' || c == '\t' || c == '+')) {
                // Parts glue only when they touch; blanks separate list items, unless a '+' follows.
                std::size_t at = FPos;
                SkipBlanks();
                if (Peek() != '+') {
                    // Goes back to the blank, so that in ('a' 'b') the caller sees the end of the
                    // first item and reads the second as its own.
                    FPos = at;
                    return out;
                }
                ++FPos;
                SkipBlanks();
                // The plus must end the line, not begin the next one, and just one line end is
                // stepped over: a blank line after the plus is an error.
                if (AtLineEnd()) {
                    if (AtEnd()) Fail("truncated file: expected the rest of the string after '+'");
                    NextLine();
                    SkipBlanks();
                }
                if (Peek() != '\'' && Peek() != '#') Fail("expected a string after '+', found " + Found());
                continue;
            } else {
                return out;
            }
        }
    }

    FormList ParseList() {
        // The caller has seen the parenthesis. Items may be spread over lines in any way, and ()
        // gives an empty list.
        ++FPos;  // '('
        FormList list;
        while (true) {
            SkipBlankLines();
            if (AtEnd()) Fail("truncated file: expected ')' to close the list");
            if (Peek() == ')') {
                ++FPos;
                return list;
            }
            if (Peek() != '\'' && Peek() != '#')
                Fail("expected a string or ')' in the list, found " + Found());
            // The check above guarantees that a part starts here, so each round moves forward and
            // the loop ends.
            list.items.push_back(ParseString());
        }
    }
};

//==== writer ====================================================================

void CheckName(const std::string& name, bool property) {
    if (property ? !IsPropertyName(name) : CheckFormName(name) != FormNameFault::Valid)
        throw std::invalid_argument("not a valid name in a form: '" + name + "'");
}

/// A byte written outside the quotes, as `#N`.
std::string ControlCode(unsigned char u) {
    std::string code = std::to_string(u);
    code.insert(code.begin(), '#');  // not "#" + ...: GCC 12 warns falsely (-Wrestrict) on that form
    return code;
}

/// Writes `s`; with a continuation indent, long strings are split over lines joined by '+'.
// `lenient` (for messages) shows what cannot be written instead of refusing it.
void WriteString(std::string& out, std::string_view s, const std::string* continuation, bool lenient) {
    constexpr std::size_t chunk = 1024;  // well below the line limit at any depth
    // Counts the bytes of text and codes since the last break, without quotes or indentation, so a
    // line can come out somewhat longer than `chunk`.
    std::size_t column = 0;
    bool inQuotes = false;
    bool first = true;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char u = static_cast<unsigned char>(s[i]);
        // Tested between characters, so a break cannot split a UTF-8 sequence, and none is made
        // after the last one. 3000 letters give pieces of 1024, 1024 and 952.
        if (continuation != nullptr && column >= chunk) {
            if (inQuotes) out += '\'';
            inQuotes = false;
            out += " +\n" + *continuation;
            column = 0;
        }
        if (u < 0x20 || u == 0x7F) {
            // The quotes are closed before a code and opened again after it: a, line feed, b
            // becomes 'a'#10'b'. A digit that follows stands inside quotes and cannot be read as
            // part of the code.
            if (inQuotes) out += '\'';
            inQuotes = false;
            const std::string code = ControlCode(u);
            out += code;
            column += code.size();
            ++i;
        } else {
            std::size_t n = Utf8SequenceLength(s.substr(i));
            if (n == 0 && lenient) {
                if (inQuotes) out += '\'';
                inQuotes = false;
                // Shows the single bad byte by its value, such as #255, and tries again at the
                // next byte. This is for people to read: the parser would take #255 as a code
                // point.
                out += ControlCode(u);
                ++i;
                continue;
            }
            if (n == 0) throw std::invalid_argument("a string in a form must be UTF-8");
            if (!inQuotes) out += '\'';
            inQuotes = true;
            out.append(s.substr(i, n));
            // The quote itself was appended above; this second one keeps it from ending the
            // string.
            if (u == '\'') out += '\'';
            column += n;
            i += n;
        }
        first = false;
    }
    // An empty string skips the loop but must still leave a pair of quotes, since the reader
    // expects a value after the equals sign.
    if (first) out += "''";
    if (inQuotes) out += '\'';
}

std::string DoubleText(double value) {
    // Handled first because std::to_chars may put a minus before nan, depending on the sign bit.
    if (std::isnan(value)) return "nan";
    char buffer[64];
    // Without a precision this gives the shortest text that reads back as the same double, at most
    // 24 characters, so the buffer suffices.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Keep a number looking like one: "100" would read back as an integer.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

void WriteValue(std::string& out, const FormValue& value, const std::string* continuation, bool lenient) {
    struct Visitor {
        std::string& out;
        const std::string* continuation;
        bool lenient;
        void operator()(std::int64_t v) const { out += std::to_string(v); }
        void operator()(double v) const { out += DoubleText(v); }
        void operator()(const std::string& v) const { WriteString(out, v, continuation, lenient); }
        void operator()(const FormSymbol& v) const {
            // A symbol named inf or nan would be read back as a number, so it is refused although
            // it is a valid identifier.
            if (!lenient && (!IsIdent(v.name) || v.name == "inf" || v.name == "nan"))
                throw std::invalid_argument("not a valid symbol in a form: '" + v.name + "'");
            out += v.name;
        }
        void operator()(const FormList& v) const {
            // No continuation indent means the value must stay on one line, as in ('a' 'b').
            if (continuation == nullptr) {
                out += '(';
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    if (i > 0) out += ' ';
                    WriteString(out, v.items[i], nullptr, lenient);
                }
                out += ')';
                return;
            }
            out += '(';
            for (const std::string& item : v.items) {
                // One item per line. The later lines of a split item have the same indent; the
                // plus before the line break is what tells them from a new item.
                out += '\n' + *continuation;
                WriteString(out, item, continuation, lenient);
            }
            out += ')';
        }
    };
    std::visit(Visitor{out, continuation, lenient}, value);
}

void WriteObject(std::string& out, const FormObject& object, int depth) {
    CheckName(object.name, false);
    CheckName(object.className, false);
    std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    std::string inner = indent + "  ";
    // At depth 1 the object line is indented by 2, its properties by 4 and their further lines by
    // 6. The reader ignores indentation.
    std::string continuation = inner + "  ";
    out += indent + "object " + object.name + ": " + object.className + "\n";
    for (const FormProperty& property : object.properties) {
        CheckName(property.name, true);
        out += inner + property.name + " = ";
        WriteValue(out, property.value, &continuation, false);
        out += '\n';
    }
    // Children follow all properties. The reader takes them in any order, so a text that mixes
    // them comes out rearranged.
    for (const FormObject& child : object.children) WriteObject(out, child, depth + 1);
    out += indent + "end\n";
}

// "FILE:LINE: message", or "FILE: message" without a line. Built by appending: GCC 12 warns falsely
// (-Wrestrict) on the inlined literal + temporary string form.
std::string Located(const std::string& file, int line, const std::string& message) {
    std::string text = file;
    if (line > 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    text += message;
    return text;
}

}  // namespace

// what() carries the joined text, while the parts are kept apart so that a caller can use the line
// or the bare message without parsing it.
EFormError::EFormError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(Located(file, line, message)), FFile(file), FLine(line), FMessage(message) {}

const FormProperty* FormObject::Find(std::string_view propertyName) const {
    // A linear search with exact case. The pointer refers to an element of this object and is null
    // when the name is absent.
    for (const FormProperty& property : properties)
        if (property.name == propertyName) return &property;
    return nullptr;
}

FormObject ParseFormText(std::string_view text, const std::string& fileName) {
    // Line numbers are ints: a text of more bytes could have more lines.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw EFormError(fileName, 0, "text too large for a form");
    return Parser(text, fileName).Run();
}

std::string WriteFormText(const FormObject& root) {
    // Filled locally, so when a bad name or string throws halfway, the caller gets no partial
    // text.
    std::string out;
    WriteObject(out, root, 0);
    return out;
}

std::string FormValueText(const FormValue& value) {
    std::string out;
    // One line and lenient: a value quoted in an error message must not cause a second error
    // because of its own content.
    WriteValue(out, value, nullptr, true);
    return out;
}

const char* FormValueKind(const FormValue& value) {
    // Indexed by the variant's alternative, so the texts must keep the order of the types in
    // FormValue; a new alternative needs its text here.
    static const char* const kinds[] = {"an integer", "a number", "a string", "a symbol", "a string list"};
    return kinds[value.index()];
}

}  // namespace zembrol::platform
