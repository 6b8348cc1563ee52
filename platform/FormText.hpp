#pragma once
/// The text of a form file: a tree of objects with one property per line.
///
///     object Form1: TForm
///       Caption = 'Form1'
///       object LowPassFilter1: TLowPassFilter
///         Mode = mdLowPassFilter
///         BandWidth = 0.25
///         Overshoot = False
///         OnStepExecute = ShowProgress
///       end
///       object ComboBox1: TComboBox
///         Items = (
///           'edSmall'
///           'edMedium')
///       end
///     end
///
/// Values:
///   - integers: `12`, `-3` (64-bit here; the property decides the range it takes);
///   - numbers: anything with a '.' or an exponent, `inf`, `-inf`, `nan`; written shortest, so that they
///     read back to the same double (`0.1`, `1e-300`, `100.0`);
///   - strings: single-quoted, `''` inside for a quote, UTF-8. Control characters stand outside the
///     quotes as `#N`, N the decimal code point, glued to the quoted parts: `'line 1'#10'line 2'`. `#N`
///     takes any code point (`#1080` is 'и'). A long string may continue on the next line after a `+`;
///   - string lists: `( 'a' 'b' )`, items separated by blanks or line breaks;
///   - symbols: enumeration members, `True` / `False`, event handler names.
///
/// Layout: blanks (spaces, tabs) are free within a line and blank lines are skipped; a line ends with
/// LF or CR LF; a UTF-8 byte-order mark at the start is skipped. Component names and class names are
/// identifiers (a letter or '_', then letters, digits or '_'); property names are identifiers joined
/// by '.' (`Font.Name`). A property appears at most once per object.
///
/// Limits, so that no input can exhaust the reader: lines of at most MaxFormLineLength bytes, objects
/// nested at most MaxFormDepth deep (the root is depth 1), names and symbols of at most
/// MaxFormNameLength bytes (so that whatever was read can be written again within the line limit).
///
/// This layer knows nothing of classes: binding the tree to components is the job of the form reader
/// (FormFile.hpp).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrol::platform {

inline constexpr std::size_t MaxFormLineLength = 4096;  // bytes, without the line break
inline constexpr int MaxFormDepth = 32;
inline constexpr std::size_t MaxFormNameLength = 255;  // names and symbols, bytes

/// What keeps a text from being a component or class name in a form text. The reader refuses such a
/// name, the writer will not write it, and the designer refuses it as it is typed: one rule for all.
enum class FormNameFault { Valid, TooLong, NotIdentifier };
/// TooLong beyond MaxFormNameLength bytes (checked first), NotIdentifier when it is not a letter or
/// '_' followed by letters, digits or '_'.
FormNameFault CheckFormName(std::string_view name);

/// A syntax or binding error in a form text; what() reads "FILE:LINE: message" ("FILE: message" when
/// the error concerns the file as a whole, line 0).
class EFormError : public std::runtime_error {
public:
    EFormError(const std::string& file, int line, const std::string& message);
    const std::string& File() const { return FFile; }
    int Line() const { return FLine; }
    const std::string& Message() const { return FMessage; }

private:
    std::string FFile;
    int FLine;
    std::string FMessage;
};

struct FormSymbol {
    std::string name;
    bool operator==(const FormSymbol&) const = default;
};

struct FormList {
    std::vector<std::string> items;
    bool operator==(const FormList&) const = default;
};

/// One property value as written in the text.
using FormValue = std::variant<std::int64_t, double, std::string, FormSymbol, FormList>;

struct FormProperty {
    std::string name;
    FormValue value;
    int line = 0;  // where it stands in the text, for error messages
};

struct FormObject {
    std::string name;
    std::string className;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
    int line = 0;

    const FormProperty* Find(std::string_view propertyName) const;  // nullptr when absent
};

/// Parses one top-level object. Throws EFormError naming `fileName`, the line and what was expected.
FormObject ParseFormText(std::string_view text, const std::string& fileName);
/// Writes the tree deterministically (two-space indent, properties in stored order, LF line ends);
/// parses back equal. Doubles compare bit for bit except NaN, which is written as `nan`.
/// Throws std::invalid_argument for a name that is no identifier or a string that is not UTF-8.
std::string WriteFormText(const FormObject& root);

/// The value as it stands in a form text (`'it''s'`, `0.1`, `True`), on one line; for messages and
/// listings. Never throws: what could not be written (a byte that is not UTF-8, an empty symbol) is
/// shown as it is.
std::string FormValueText(const FormValue& value);
/// "an integer", "a number", "a string", "a symbol", "a string list": for messages.
const char* FormValueKind(const FormValue& value);

}  // namespace zembrol::platform
