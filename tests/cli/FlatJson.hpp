/*
 * Parses in one pass with a cursor, FPos, that moves only forward: Object drives the loop, Peek
 * skips blanks and shows the next character without taking it, and Expect, String and Value
 * consume text. The first mismatch ends the parse through Fail, which throws std::runtime_error
 * with the cursor's position. The cursor is not reset, so a reader serves one Object call, and the
 * text must outlive the reader, which holds just a view of it.
 */
#pragma once
// Reads the flat JSON object that `zembrol lowpass --json` prints: keys with a number, null, or an
// array of numbers and nulls. Strict enough to catch what a real JSON reader would reject (a bare
// nan, a trailing comma, a missing quote); no more general than that.
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zembrol::testing {

struct FlatJsonEntry {
    std::string key;
    // Tells [1] from 1, which both store one value; an empty array stores none.
    bool isArray = false;
    std::vector<std::optional<double>> values;  // nullopt for null; one value when not an array
};

class FlatJsonReader {
public:
    explicit FlatJsonReader(std::string_view text) : FText(text) {}

    std::vector<FlatJsonEntry> Object() {
        std::vector<FlatJsonEntry> entries;
        Expect('{');
        // The brace is consumed before End runs, since End accepts nothing but blanks after the
        // cursor.
        if (Peek() == '}') return ++FPos, End(entries);
        for (;;) {
            FlatJsonEntry entry;
            entry.key = String();
            Expect(':');
            if (Peek() == '[') {
                entry.isArray = true;
                ++FPos;
                if (Peek() != ']') {
                    for (;;) {
                        entry.values.push_back(Value());
                        // A comma leads straight to another Value, so in [1,] the bracket meets
                        // the digit check and the parse throws.
                        if (Peek() == ',') {
                            ++FPos;
                            continue;
                        }
                        break;
                    }
                }
                Expect(']');
            } else {
                entry.values.push_back(Value());
            }
            entries.push_back(std::move(entry));
            if (Peek() == ',') {
                ++FPos;
                continue;
            }
            Expect('}');
            return End(entries);
        }
    }

private:
    std::vector<FlatJsonEntry> End(std::vector<FlatJsonEntry>& entries) {
        if (Peek() != '\0') Fail("text after the object");
        return std::move(entries);
    }
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error("JSON at " + std::to_string(FPos) + ": " + what);
    }
    char Peek() {
        while (FPos < FText.size() &&
               (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\t' || FText[FPos] == '\r'))
            ++FPos;
        return FPos < FText.size() ? FText[FPos] : '\0';
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++FPos;
    }
    std::string String() {
        Expect('"');
        // Escapes are not interpreted: the key is the text up to the next quote, backslashes
        // included.
        const std::size_t end = FText.find('"', FPos);
        if (end == std::string_view::npos) Fail("unterminated string");
        std::string s(FText.substr(FPos, end - FPos));
        FPos = end + 1;
        return s;
    }
    std::optional<double> Value() {
        // Peek also moves past blanks, so the number's start is taken at its first character. A
        // bare nan fails this test and then the digit check.
        if (Peek() == 'n' && FText.substr(FPos, 4) == "null") {
            FPos += 4;
            return std::nullopt;
        }
        // JSON numbers: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = FPos;
        auto digits = [&] {
            const std::size_t from = FPos;
            while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
            if (FPos == from) Fail("expected a digit");
        };
        if (FPos < FText.size() && FText[FPos] == '-') ++FPos;
        // A leading 0 ends the integer part: 01 gives the value 0, and the caller then meets 1
        // where it wants a comma or a closing bracket.
        if (FPos < FText.size() && FText[FPos] == '0')
            ++FPos;
        else
            digits();
        if (FPos < FText.size() && FText[FPos] == '.') ++FPos, digits();
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            ++FPos;
            if (FPos < FText.size() && (FText[FPos] == '+' || FText[FPos] == '-')) ++FPos;
            digits();
        }
        double value = 0;
        std::from_chars(FText.data() + start, FText.data() + FPos, value);
        return value;
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

}  // namespace zembrol::testing
