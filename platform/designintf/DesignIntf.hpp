#pragma once
/// The designer interface: what a package registers (palette pages, component editors) and what a
/// component editor may ask of the designer.
///
///     void Register() {
///         RegisterComponents("Zembrol", {ComponentClass<TKalmanFiltering>("TKalmanFiltering"),
///                                        ComponentClass<TLowPassFilter>("TLowPassFilter")});
///         RegisterComponentEditor(ComponentClass<TLowPassFilter>("TLowPassFilter"),
///                                 EditorClass<TDvLpfEditor>("TDvLpfEditor"));
///     }
///
///     // the designer, on a context menu or a double click:
///     auto editor = CreateComponentEditor(*component, designer);
///     for (int i = 0; i < editor->GetVerbCount(); ++i) menu.add(editor->GetVerb(i));
///     editor->Edit();
///
/// The registry lives in the platform's run-time library (vcl40), so a host and every package it
/// loads with dlopen see the same one.
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../Component.hpp"

namespace zembrol::platform {

/// The designer as an editor sees it.
class IFormDesigner {
public:
    virtual ~IFormDesigner() = default;
    /// The edited form changed: the designer marks it modified and refreshes what it shows.
    virtual void Modified() = 0;
};

class ClassInfo;

/// A class reference: the class's name, a test for instances, and a constructor with an owner.
struct TComponentClass {
    std::string name;
    std::function<bool(const TComponent&)> isInstance;
    std::function<TComponent*(TComponent* owner)> create;
    /// The class's published properties (its static Info()), so that a host that only loaded the
    /// package can list, edit and store them; nullptr for a class without a table.
    const ClassInfo& (*info)() = nullptr;
};

template <typename T>
TComponentClass ComponentClass(std::string name) {
    TComponentClass result{std::move(name),
                           [](const TComponent& c) { return dynamic_cast<const T*>(&c) != nullptr; },
                           [](TComponent* owner) -> TComponent* { return new T(owner); }};
    if constexpr (requires {
                      { T::Info() } -> std::same_as<const ClassInfo&>;
                  })
        result.info = &T::Info;
    return result;
}

/// Edits one component at design time. Verbs are the entries of the component's context menu.
/// The virtual operations, in this order: constructor, Edit, ExecuteVerb, GetVerb, GetVerbCount, Copy.
class TComponentEditor : public TObject {
public:
    TComponentEditor(TComponent* component, IFormDesigner* designer);
    /// Double click: runs verb 0 when there is one.
    virtual void Edit();
    virtual void ExecuteVerb(int index);     // nothing by default
    virtual std::string GetVerb(int index);  // empty by default
    virtual int GetVerbCount();              // 0 by default
    /// Puts the component on the clipboard; the platform keeps no clipboard, so this does nothing.
    virtual void Copy();

    TComponent* Component() const { return FComponent; }
    IFormDesigner* GetDesigner() const { return FDesigner; }

private:
    TComponent* FComponent;
    IFormDesigner* FDesigner;
};

struct TComponentEditorClass {
    std::string name;
    std::function<std::unique_ptr<TComponentEditor>(TComponent* component, IFormDesigner* designer)> create;
};

template <typename T>
TComponentEditorClass EditorClass(std::string name) {
    return {std::move(name),
            [](TComponent* component, IFormDesigner* designer) -> std::unique_ptr<TComponentEditor> {
                return std::make_unique<T>(component, designer);
            }};
}

//==== registration ==========================================================

/// The classes appear on `page` in array order, after those registered there before.
void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes);
/// From now on CreateComponentEditor makes an `editor` for every instance of `componentClass`.
void RegisterComponentEditor(const TComponentClass& componentClass, const TComponentEditorClass& editor);

//==== what the designer reads ===============================================

struct TPalettePage {
    std::string name;
    std::vector<TComponentClass> classes;
};
/// Pages in order of first registration.
const std::vector<TPalettePage>& PalettePages();
struct TEditorBinding {
    TComponentClass componentClass;
    TComponentEditorClass editor;
};
const std::vector<TEditorBinding>& ComponentEditorBindings();
/// The editor of the latest binding whose class `component` is an instance of; a plain
/// TComponentEditor (no verbs) when none fits.
std::unique_ptr<TComponentEditor> CreateComponentEditor(TComponent& component, IFormDesigner* designer);
/// Forgets every registration (a host unloading its packages; tests).
void ClearRegistrations();

//==== help ==================================================================

/// The page that shows `context` of a help file, as the project ships its help: the file's name
/// without extension, '-', the context, ".html" ("LowPassFilterHelp.hlp", 40 ->
/// "LowPassFilterHelp-40.html"). The pages are installed in share/zembrol/help.
std::string HelpPageName(std::string_view helpFile, int context);

}  // namespace zembrol::platform
