#pragma once
/// The text of a form file: a tree of objects with one property per line.
///
///     object Form1: TForm
///       Caption = 'Form1'
///       object LowPassFilter1: TLowPassFilter
///         Mode = mdLowPassFilter
///         BandWidth = 0.25
///         Overshoot = False
///       end
///     end
///
/// Values: integers (`12`, `-3`), numbers that read back to the same double (`0.1`, `1e-300`, `-inf`,
/// `nan`), strings in single quotes with escapes (`'it''s'`, UTF-8), and symbols (enumeration members,
/// `True` / `False`, event handler names). This layer knows nothing of classes: binding the tree to
/// components is the job of the form reader (FormFile.hpp).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrol::platform {

/// A syntax or binding error in a form text; what() reads "FILE:LINE: message".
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

/// One property value as written in the text.
using FormValue = std::variant<std::int64_t, double, std::string, FormSymbol>;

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
/// Writes the tree deterministically (two-space indent, properties in stored order); parses back equal.
std::string WriteFormText(const FormObject& root);

}  // namespace zembrol::platform
