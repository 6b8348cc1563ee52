/*
 * Checks form values against a property's type and range before they reach its writer, and words
 * the message when one does not fit. Set throws whatever Check returns, so FWrite runs only on
 * values that passed, and Check builds its general mismatch text from Expected and Shown. Property
 * tables grow through ClassInfo::Add, which keeps names unique within a class, so Find can stop at
 * the first match.
 */
#include "platform/Properties.hpp"

namespace zembrol::platform {

namespace {

std::string Shown(const FormValue& value) {
    constexpr std::size_t limit = 60;
    std::string text = FormValueText(value);
    if (text.size() > limit) {
        // text[n] is the first byte dropped. While it is a UTF-8 continuation byte the cut would
        // split a character, so n steps back: with a three-byte character at bytes 59 to 61, n
        // goes from 60 to 59 and the whole character is left out.
        std::size_t n = limit;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;  // whole characters
        text = text.substr(0, n) + "...";
    }
    return text + " (" + FormValueKind(value) + ")";
}

}  // namespace

std::string PropertyInfo::Expected() const {
    switch (FType) {
        case PropertyType::Integer: {
            std::string text = "an integer from " + std::to_string(FMin) + " to " + std::to_string(FMax);
            for (std::size_t i = 0; i < FConstants.size(); ++i)
                text += (i > 0 ? ", " : " or one of ") + FConstants[i].name;
            return text;
        }
        case PropertyType::Double:
            return "a number";
        case PropertyType::Boolean:
            return "True or False";
        case PropertyType::Enumeration: {
            std::string text = "one of ";
            for (std::size_t i = 0; i < FEnumNames.size(); ++i) text += (i > 0 ? ", " : "") + FEnumNames[i];
            return text;
        }
        case PropertyType::String:
            return "a string";
        case PropertyType::Strings:
            return "a string list";
        case PropertyType::Event:
            return "a handler name";
    }
    return {};
}

FormValue PropertyInfo::Get(const TComponent& component) const {
    return FRead(component);
}

std::string PropertyInfo::Check(const FormValue& value, const HandlerTable* handlers) const {
    if (IsReadOnly()) return "property '" + FName + "' is read-only";
    const auto* symbol = std::get_if<FormSymbol>(&value);
    bool fits = false;
    switch (FType) {
        case PropertyType::Integer:
            if (const auto* i = std::get_if<std::int64_t>(&value)) fits = *i >= FMin && *i <= FMax;
            // A symbol leaves `fits` false above and is matched here by exact, case-sensitive
            // name; no range test applies to it.
            for (const IntegerConstant& constant : FConstants)
                fits = fits || (symbol != nullptr && symbol->name == constant.name);
            break;
        case PropertyType::Double:
            fits = std::holds_alternative<double>(value) || std::holds_alternative<std::int64_t>(value);
            break;
        case PropertyType::Boolean:
            fits = symbol != nullptr && (symbol->name == "True" || symbol->name == "False");
            break;
        case PropertyType::Enumeration:
            for (const std::string& name : FEnumNames)
                fits = fits || (symbol != nullptr && symbol->name == name);
            break;
        case PropertyType::String:
            fits = std::holds_alternative<std::string>(value);
            break;
        case PropertyType::Strings:
            fits = std::holds_alternative<FormList>(value);
            break;
        case PropertyType::Event:
            // Anything but a symbol leaves `fits` false and gets the general message at the end.
            if (symbol == nullptr) break;
            // The empty symbol stands for an unassigned event, so it passes even without a handler
            // table.
            if (symbol->name.empty()) return {};
            if (handlers == nullptr)
                return "event '" + FName + "' names the handler '" + symbol->name +
                       "', but this form has no handlers";
            // Looked up before the type test, so that an unknown name and a handler of the wrong
            // type give different messages.
            if (!handlers->Contains(symbol->name))
                return "unknown handler '" + symbol->name + "' for the event '" + FName + "'";
            if (!FHandlerFits(*handlers, symbol->name))
                return "the handler '" + symbol->name + "' does not fit the event '" + FName + "'";
            return {};
    }
    if (fits) return {};
    return "property '" + FName + "' expects " + Expected() + ", found " + Shown(value);
}

void PropertyInfo::Set(TComponent& component, const FormValue& value, const HandlerTable* handlers) const {
    // Checking comes first, so a refused value leaves the component untouched.
    std::string error = Check(value, handlers);
    if (!error.empty()) throw EPropertyError(error);
    FWrite(component, value, handlers);
}

// The pointer leads into FProperties; a later Add may reallocate the vector and invalidate it.
const PropertyInfo* ClassInfo::Find(std::string_view name) const {
    for (const PropertyInfo& property : FProperties)
        if (property.Name() == name) return &property;
    return nullptr;
}

ClassInfo& ClassInfo::Add(PropertyInfo property) {
    if (Find(property.Name()) != nullptr)
        throw std::logic_error(FClassName + " publishes '" + property.Name() + "' twice");
    FProperties.push_back(std::move(property));
    return *this;
}

// Built once, on the first call. The empty base is passed explicitly because the one-argument Of
// starts from TComponent's properties, the very table being made here.
const ClassInfo& ComponentInfo() {
    static const ClassInfo info = [] {
        ClassInfo c(
            ClassInfo::Of<TComponent>("TComponent", ClassInfo("", std::type_index(typeid(TComponent)))));
        c.Property("Name", &TComponent::Name, &TComponent::SetName);
        return c;
    }();
    return info;
}

}  // namespace zembrol::platform
