/*
 * Checks how registered component classes reach palette pages, how a component gets its editor,
 * and how a help file and context number become a page name. The registry tests share process-wide
 * registrations, so their fixture empties these around each test. Small component and editor
 * classes stand in for real ones, and their verb texts or recorded calls show which editor ran.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::platform {
namespace {

class TThing : public TComponent {
public:
    using TComponent::TComponent;
};
class TSpecialThing : public TThing {
public:
    using TThing::TThing;
};

// Verb indices in the order they ran; global so that a test can read them without access to the
// editor's internals.
std::vector<int> gExecuted;

class TTwoVerbEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    void ExecuteVerb(int index) override { gExecuted.push_back(index); }
    std::string GetVerb(int index) override { return index == 0 ? "First" : "Second"; }
    int GetVerbCount() override { return 2; }
};

class TSpecialEditor : public TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;
    int GetVerbCount() override { return 1; }
    std::string GetVerb(int) override { return "Special"; }
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRegistrations();
        gExecuted.clear();
    }
    void TearDown() override { ClearRegistrations(); }
};

TEST_F(RegistryTest, PagesKeepRegistrationOrder) {
    RegisterComponents("B", {ComponentClass<TThing>("TThing")});
    RegisterComponents("A",
                       {ComponentClass<TSpecialThing>("TSpecialThing"), ComponentClass<TThing>("TThing2")});
    // Page "B" already exists, so this class joins it as its second entry: two pages remain, and
    // "B" stays first.
    RegisterComponents("B", {ComponentClass<TSpecialThing>("TSpecialThing")});
    const auto& pages = PalettePages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].name, "B");
    ASSERT_EQ(pages[0].classes.size(), 2u);
    EXPECT_EQ(pages[0].classes[1].name, "TSpecialThing");
    EXPECT_EQ(pages[1].classes[0].name, "TSpecialThing");
    TComponent owner(nullptr);
    TComponent* made = pages[1].classes[0].create(&owner);
    EXPECT_NE(dynamic_cast<TSpecialThing*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &owner);
}

TEST_F(RegistryTest, TheLatestFittingBindingMakesTheEditor) {
    RegisterComponentEditor(ComponentClass<TThing>("TThing"), EditorClass<TTwoVerbEditor>("TTwoVerbEditor"));
    // A TSpecialThing is also a TThing, so both bindings fit it; this later one must win.
    RegisterComponentEditor(ComponentClass<TSpecialThing>("TSpecialThing"),
                            EditorClass<TSpecialEditor>("TSpecialEditor"));
    TThing thing(nullptr);
    TSpecialThing special(nullptr);
    TComponent plain(nullptr);
    EXPECT_EQ(CreateComponentEditor(thing, nullptr)->GetVerb(0), "First");
    EXPECT_EQ(CreateComponentEditor(special, nullptr)->GetVerb(0), "Special");
    // No binding fits a bare TComponent, yet the result is a usable editor without verbs, not
    // null.
    auto none = CreateComponentEditor(plain, nullptr);
    EXPECT_EQ(none->GetVerbCount(), 0);
    EXPECT_EQ(none->Component(), &plain);
}

TEST_F(RegistryTest, InheritedEditRunsVerbZeroOnlyWhenThereIsOne) {
    struct Designer : IFormDesigner {
        void Modified() override {}
    } designer;
    TThing thing(nullptr);
    TTwoVerbEditor editor(&thing, &designer);
    EXPECT_EQ(editor.GetDesigner(), &designer);
    // The inherited Edit calls ExecuteVerb(0) here, which records 0; verb 1 must stay unrun.
    editor.Edit();
    EXPECT_EQ(gExecuted, std::vector<int>{0});
    TComponentEditor plain(&thing, &designer);
    plain.Edit();  // no verbs: nothing happens
    plain.Copy();
    EXPECT_EQ(gExecuted, std::vector<int>{0});
}

}  // namespace
}  // namespace zembrol::platform

namespace zembrol::platform {
namespace {

TEST(HelpPageNameTest, FileStemDashContextHtml) {
    EXPECT_EQ(HelpPageName("LowPassFilterHelp.hlp", 40), "LowPassFilterHelp-40.html");
    EXPECT_EQ(HelpPageName("PloventHelp.hlp", 1010), "PloventHelp-1010.html");
    // A backslash also ends a directory, and a name without an extension stays whole.
    EXPECT_EQ(HelpPageName("C:\\Help\\Plain", 7), "Plain-7.html");
    // Only the last extension goes, so "x.y.hlp" gives "x.y"; context 0 is still written.
    EXPECT_EQ(HelpPageName("/usr/share/x.y.hlp", 0), "x.y-0.html");
}

}  // namespace
}  // namespace zembrol::platform
