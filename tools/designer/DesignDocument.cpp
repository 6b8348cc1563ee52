#include "DesignDocument.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/DataModule.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::designer {

using platform::ClassInfo;
using platform::FormSymbol;
using platform::FormValue;
using platform::PropertyInfo;
using platform::PropertyType;
using platform::SameText;

namespace {

// Boolean properties get their two names here, in the spelling the form file uses; for other types
// the property's own enumeration names are returned.
std::vector<std::string> Choices(const PropertyInfo& property) {
    if (property.Type() == PropertyType::Boolean) return {"False", "True"};
    return property.EnumNames();
}

// Values as the form file writes them: equal texts are equal stored values, NaN included.
std::vector<std::string> Snapshot(const ClassInfo& info, const TComponent& component) {
    // RunEditor takes one list before a dialog and one after a failure; both follow the published
    // order, so they can be compared as a whole.
    std::vector<std::string> values;
    for (const PropertyInfo& property : info.Properties())
        values.push_back(platform::FormValueText(property.Get(component)));
    return values;
}

}  // namespace

// Collects the classes a form may contain. FClasses serves reading and writing, FPaletteClasses
// serves Place and FreeName's callers by class name. New comes last because it already writes the
// empty form as text and needs the registered TDataModule for that.
TDesignDocument::TDesignDocument(const std::vector<platform::TPalettePage>& pages) {
    FClasses.Register(platform::TDataModule::Info());
    for (const platform::TPalettePage& page : pages)
        for (const platform::TComponentClass& c : page.classes) {
            // A class shown on several palette pages is registered once, and its first entry wins.
            // An entry without class information is left out, so Place will not find it.
            if (c.info == nullptr || PaletteClass(c.name) != nullptr) continue;
            FClasses.Register(c.info());
            FPaletteClasses.push_back(c);
        }
    New();
}

TDesignDocument::~TDesignDocument() = default;

std::string TDesignDocument::ClassNameOf(const TComponent& component) const {
    const ClassInfo* info = FClasses.ClassOf(component);
    return info != nullptr ? info->ClassName() : std::string();
}

// A component without an entry reads as the default position, so callers need no check of their
// own. Positions returns nullopt in the same case, which lets the writer tell the two apart.
DesignPosition TDesignDocument::PositionOf(const TComponent& component) const {
    auto it = FPositions.find(&component);
    return it != FPositions.end() ? it->second : DesignPosition{};
}

std::string TDesignDocument::Title() const {
    const std::string file =
        FFileName.empty() ? std::string("Untitled") : std::filesystem::path(FFileName).filename().string();
    return file + (FModified ? " *" : "") + " - Zembrol Designer";
}

void TDesignDocument::New() {
    auto root = std::make_unique<platform::TDataModule>(nullptr);
    root->SetName("Form1");
    FSelected = nullptr;
    FPositions.clear();
    FHandlers.clear();
    FRoot = std::move(root);
    FFileName.clear();
    FModified = false;
    Notify();
}

void TDesignDocument::Open(const std::string& fileName) {
    std::map<const TComponent*, DesignPosition> positions;
    platform::FormBinding binding;
    // The designer runs no code of the form: handler names are checked, not bound.
    binding.skipEvents = true;
    binding.designPosition = [&](TComponent& component, DesignPosition position) {
        positions[&component] = position;
    };
    const std::string text = platform::ReadFormFile(fileName);
    std::unique_ptr<TComponent> root = platform::ReadForm(text, fileName, FClasses, binding);
    // The handler names, as the file has them (the reader checked them and left them unbound).
    std::map<const TComponent*, Handlers> handlers;
    const platform::FormObject tree = platform::ParseFormText(text, fileName);
    for (const platform::FormObject& child : tree.children) {
        const TComponent* component = root->FindComponent(child.name);
        const ClassInfo* info = component != nullptr ? FClasses.ClassOf(*component) : nullptr;
        if (info == nullptr) continue;
        for (const platform::FormProperty& p : child.properties)
            if (const PropertyInfo* property = info->Find(p.name);
                property && property->Type() == PropertyType::Event)
                handlers[component].push_back(p);
    }
    // Components stored without a position line up in a row under those that have one.
    int next = 0;
    for (int i = 0; i < root->ComponentCount(); ++i) {
        const TComponent* component = root->Components(i);
        if (positions.count(component) == 0) positions[component] = {16 + next++ * (kCellWidth + 48), 16};
    }
    FSelected = nullptr;
    FRoot = std::move(root);
    FPositions = std::move(positions);
    FHandlers = std::move(handlers);
    FFileName = fileName;
    FModified = false;
    Notify();
}

// The returned function keeps a pointer to this document and looks up positions when it is called,
// so it must not outlive the document.
platform::DesignPositionOf TDesignDocument::Positions() const {
    return [this](const TComponent& component) -> std::optional<DesignPosition> {
        auto it = FPositions.find(&component);
        if (it == FPositions.end()) return std::nullopt;
        return it->second;
    };
}

void TDesignDocument::Write(const std::string& fileName) const {
    if (FHandlers.empty()) {
        platform::SaveForm(fileName, *FRoot, FClasses, Positions());
        return;
    }
    // Kept handler names go back in published order among the properties the writer wrote.
    platform::FormObject tree = platform::DescribeForm(*FRoot, FClasses, Positions());
    for (platform::FormObject& object : tree.children) {
        const TComponent* component = FRoot->FindComponent(object.name);
        auto kept = component != nullptr ? FHandlers.find(component) : FHandlers.end();
        if (kept == FHandlers.end()) continue;
        std::vector<platform::FormProperty> ordered;
        for (const PropertyInfo& property : FClasses.ClassOf(*component)->Properties()) {
            for (const platform::FormProperty& p : object.properties)
                if (p.name == property.Name()) ordered.push_back(p);
            for (const platform::FormProperty& p : kept->second)
                if (p.name == property.Name()) ordered.push_back(p);
        }
        for (const platform::FormProperty& p : object.properties)  // the design position, last
            if (FClasses.ClassOf(*component)->Find(p.name) == nullptr) ordered.push_back(p);
        object.properties = std::move(ordered);
    }
    platform::SaveFormFile(fileName, platform::WriteFormText(tree));
}

void TDesignDocument::Save() {
    if (FFileName.empty()) throw std::logic_error("the form has no file yet: use Save As");
    Write(FFileName);
    FModified = false;
    Notify();
}

void TDesignDocument::SaveAs(const std::string& fileName) {
    Write(fileName);
    FFileName = fileName;
    FModified = false;
    Notify();
}

// The form's own name counts too, so no component can share it. Rename passes the component itself
// as except, which lets it take a name that SameText treats as equal to its present one.
bool TDesignDocument::NameTaken(const std::string& name, const TComponent* except) const {
    if (FRoot.get() != except && SameText(FRoot->Name(), name)) return true;
    for (int i = 0; i < FRoot->ComponentCount(); ++i)
        if (FRoot->Components(i) != except && SameText(FRoot->Components(i)->Name(), name)) return true;
    return false;
}

const platform::TComponentClass* TDesignDocument::PaletteClass(const std::string& className) const {
    for (const platform::TComponentClass& c : FPaletteClasses)
        if (c.name == className) return &c;
    return nullptr;
}

// Drops one leading T and tries numbers from 1 upwards: TLowPassFilter gives LowPassFilter1, or
// LowPassFilter2 when the first is taken. Gaps left by deleted components are filled again.
std::string TDesignDocument::FreeName(const std::string& className) const {
    std::string base = className;
    if (base.size() > 1 && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    for (int n = 1;; ++n) {
        std::string name = base + std::to_string(n);
        if (!NameTaken(name, nullptr)) return name;
    }
}

TComponent* TDesignDocument::Place(const std::string& className, DesignPosition position) {
    const platform::TComponentClass* c = PaletteClass(className);
    if (c == nullptr) throw std::invalid_argument("the palette has no class '" + className + "'");
    const std::string name = FreeName(className);
    TComponent* component = c->create(FRoot.get());
    component->SetName(name);
    FPositions[component] = {};
    FSelected = component;
    Move(*component, position);
    Changed();
    return component;
}

// Clamps each coordinate to 0 to kMaxPosition, so a left of -5 is stored as 0. A move that ends
// where the component already stands reports nothing.
void TDesignDocument::Move(TComponent& component, DesignPosition position) {
    position.left = std::clamp(position.left, 0, kMaxPosition);
    position.top = std::clamp(position.top, 0, kMaxPosition);
    DesignPosition& stored = FPositions[&component];
    if (stored == position) return;
    stored = position;
    Changed();
}

// Both checks come before SetName, so a refused name leaves the component untouched. Giving the
// present name again is accepted silently and makes no step.
void TDesignDocument::Rename(TComponent& component, const std::string& name) {
    if (name == component.Name()) return;
    if (!platform::IsValidIdent(name))
        throw std::invalid_argument("'" + name + "' is not a valid component name");
    if (NameTaken(name, &component))
        throw std::invalid_argument("a component named " + name + " already exists");
    component.SetName(name);
    Changed();
}

void TDesignDocument::Delete(TComponent& component) {
    if (&component == FRoot.get()) return;
    if (FSelected == &component) FSelected = nullptr;
    FPositions.erase(&component);
    FHandlers.erase(&component);
    delete &component;  // unlinks itself from the form
    Changed();
}

void TDesignDocument::Select(TComponent* component) {
    if (component == FSelected) return;
    FSelected = component;
    Notify();
}

// Searches from the last component backwards, so where cells overlap the later one is hit. Left
// and top edges belong to the cell, right and bottom ones do not.
TComponent* TDesignDocument::ComponentAt(int x, int y) const {
    for (int i = FRoot->ComponentCount() - 1; i >= 0; --i) {
        TComponent* component = FRoot->Components(i);
        const DesignPosition p = PositionOf(*component);
        if (x >= p.left && x < p.left + kCellWidth && y >= p.top && y < p.top + kCellHeight) return component;
    }
    return nullptr;
}

// Gives the text for an edit field: strings appear without the quotes and escapes of the form
// file, symbols by their bare name. Other values look as they do in the file.
std::string TDesignDocument::PropertyText(const FormValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* symbol = std::get_if<FormSymbol>(&value)) return symbol->name;
    return platform::FormValueText(value);
}

std::vector<TPropertyRow> TDesignDocument::Properties(const TComponent& component) const {
    std::vector<TPropertyRow> rows;
    const ClassInfo* info = FClasses.ClassOf(component);
    if (info == nullptr) return rows;
    for (const PropertyInfo& property : info->Properties()) {
        // SetPropertyText refuses the same three groups, so a row marked editable here must match
        // a case that is handled there.
        const bool editable = !property.IsReadOnly() && property.Type() != PropertyType::Event &&
                              property.Type() != PropertyType::Strings;
        // For an event the component itself has no handler bound, so the value shown is replaced
        // by the name kept in FHandlers, if there is one.
        std::string value = PropertyText(property.Get(component));
        if (property.Type() == PropertyType::Event)
            if (auto kept = FHandlers.find(&component); kept != FHandlers.end())
                for (const platform::FormProperty& p : kept->second)
                    if (p.name == property.Name()) value = PropertyText(p.value);
        rows.push_back({property.Name(), property.Type(), value, Choices(property), editable});
    }
    return rows;
}

std::string TDesignDocument::SetPropertyText(TComponent& component, const std::string& name,
                                             const std::string& text) {
    const ClassInfo* info = FClasses.ClassOf(component);
    const PropertyInfo* property = info != nullptr ? info->Find(name) : nullptr;
    if (property == nullptr) throw std::invalid_argument("no property '" + name + "'");
    if (name == "Name") {
        Rename(component, text);
        return component.Name();
    }
    if (property->IsReadOnly()) throw std::invalid_argument("property '" + name + "' is read-only");
    FormValue value;
    switch (property->Type()) {
        case PropertyType::Integer:
            value = std::int64_t{platform::StrToInt(text)};
            break;
        case PropertyType::Double:
            value = platform::StrToFloat(text);
            break;
        case PropertyType::Boolean:
        case PropertyType::Enumeration: {
            std::string member = text;
            for (const std::string& choice : Choices(*property))
                if (SameText(choice, text)) member = choice;
            value = FormSymbol{member};
            break;
        }
        case PropertyType::String:
            value = text;
            break;
        case PropertyType::Strings:
        case PropertyType::Event:
            throw std::invalid_argument("property '" + name + "' cannot be edited in the designer");
    }
    const std::string before = platform::FormValueText(property->Get(component));
    property->Set(component, value);
    const FormValue after = property->Get(component);
    if (platform::FormValueText(after) != before) Changed();
    return PropertyText(after);
}

std::vector<std::string> TDesignDocument::Verbs(TComponent& component) {
    std::vector<std::string> verbs;
    auto editor = platform::CreateComponentEditor(component, this);
    for (int i = 0; i < editor->GetVerbCount(); ++i) verbs.push_back(editor->GetVerb(i));
    return verbs;
}

void TDesignDocument::RunEditor(TComponent& component,
                                const std::function<void(platform::TComponentEditor&)>& action) {
    auto editor = platform::CreateComponentEditor(component, this);
    const ClassInfo* info = FClasses.ClassOf(component);
    const std::vector<std::string> before =
        info != nullptr ? Snapshot(*info, component) : std::vector<std::string>{};
    try {
        action(*editor);
    } catch (...) {
        // A dialog that failed half way (a text that is no number) may have stored what it read first.
        if (info != nullptr && Snapshot(*info, component) != before) Changed();
        throw;
    }
}

void TDesignDocument::ExecuteVerb(TComponent& component, int index) {
    RunEditor(component, [index](platform::TComponentEditor& editor) { editor.ExecuteVerb(index); });
}

void TDesignDocument::Edit(TComponent& component) {
    RunEditor(component, [](platform::TComponentEditor& editor) { editor.Edit(); });
}

void TDesignDocument::Modified() {
    Changed();
}

void TDesignDocument::Changed() {
    FModified = true;
    Notify();
}

}  // namespace zembrol::designer
