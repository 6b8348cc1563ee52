/*
 * Holds the palette pages and editor bindings of the process in one registry, and gives component
 * editors their default behaviour. Registrations append to it, the designer reads it by reference,
 * and CreateComponentEditor searches it from the newest binding back.
 */
#include "platform/designintf/DesignIntf.hpp"

#include <algorithm>

namespace zembrol::platform {

TComponentEditor::TComponentEditor(TComponent* component, IFormDesigner* designer)
    : FComponent(component), FDesigner(designer) {}

// Both calls are virtual, so an editor that overrides only the verb methods still answers a double
// click.
void TComponentEditor::Edit() {
    if (GetVerbCount() > 0) ExecuteVerb(0);
}

void TComponentEditor::ExecuteVerb(int) {}

std::string TComponentEditor::GetVerb(int) {
    return {};
}

int TComponentEditor::GetVerbCount() {
    return 0;
}

void TComponentEditor::Copy() {}

namespace {

struct Registry {
    std::vector<TPalettePage> pages;
    std::vector<TEditorBinding> editors;
};

// Created on first use, so registering during static initialization works too.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes) {
    auto& pages = TheRegistry().pages;
    auto it = std::find_if(pages.begin(), pages.end(), [&](const TPalettePage& p) { return p.name == page; });
    // Takes the iterator insert returns, since growing the vector can invalidate the old one.
    if (it == pages.end()) it = pages.insert(pages.end(), TPalettePage{page, {}});
    it->classes.insert(it->classes.end(), classes.begin(), classes.end());
}

void RegisterComponentEditor(const TComponentClass& componentClass, const TComponentEditorClass& editor) {
    TheRegistry().editors.push_back({componentClass, editor});
}

const std::vector<TPalettePage>& PalettePages() {
    return TheRegistry().pages;
}

const std::vector<TEditorBinding>& ComponentEditorBindings() {
    return TheRegistry().editors;
}

std::unique_ptr<TComponentEditor> CreateComponentEditor(TComponent& component, IFormDesigner* designer) {
    const auto& editors = TheRegistry().editors;
    // The latest match wins even over a more specific class: a base class bound after its derived
    // class takes the derived instances too.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        if (it->componentClass.isInstance(component)) return it->editor.create(&component, designer);
    return std::make_unique<TComponentEditor>(&component, designer);
}

void ClearRegistrations() {
    TheRegistry().pages.clear();
    TheRegistry().editors.clear();
}

std::string HelpPageName(std::string_view helpFile, int context) {
    const std::size_t slash = helpFile.find_last_of("/\\");
    if (slash != std::string_view::npos) helpFile.remove_prefix(slash + 1);
    // Searched after the directory is gone, so a dot in a folder name does not count: "a.b/Guide"
    // with 7 gives "Guide-7.html". Without a dot, npos makes substr keep the whole name.
    const std::size_t dot = helpFile.rfind('.');
    return std::string(helpFile.substr(0, dot)) + "-" + std::to_string(context) + ".html";
}

}  // namespace zembrol::platform
