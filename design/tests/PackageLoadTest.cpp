// The package as a designer host sees it: opened with dlopen, described through its one C entry,
// registered through the procedures it lists, its components created and edited through the
// registry of the run-time library both share. This program links vcl40 only, as a host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/designintf/DesignIntf.hpp"
#include "platform/designintf/Package.hpp"
#include "platform/forms/Forms.hpp"
#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::platform {
namespace {

class PackageLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = dlopen(ZEMBROL_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = reinterpret_cast<ZembrolPackageInfoEntry>(dlsym(module, ZEMBROL_PACKAGE_ENTRY));
        ASSERT_NE(entry, nullptr) << dlerror();
        info = entry();
    }
    void TearDown() override {
        ClearRegistrations();  // the registry holds code of the package: forget it before unloading
        if (module != nullptr) dlclose(module);
    }
    void* module = nullptr;
    const ZembrolPackage* info = nullptr;
};

TEST_F(PackageLoadTest, DescriptionNamesTheRequiredRunTimeLibrary) {
    ASSERT_NE(info, nullptr);
    // Loading runs nothing of the package: only its Register procedures register.
    EXPECT_TRUE(PalettePages().empty());
    EXPECT_TRUE(ComponentEditorBindings().empty());
    EXPECT_STREQ(info->name, "Zembrol");
    ASSERT_EQ(info->requiresCount, 1);
    EXPECT_STREQ(info->requiredPackages[0], "vcl40");
    EXPECT_EQ(info->unitCount, 9);
    EXPECT_NE(FindResource(info->resources, info->resourceCount, "BITMAP", "TKALMANFILTERING"), nullptr);
    // The library it requires is the one this program runs with.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&RegisterComponents), &where), 0);
    EXPECT_NE(std::string(where.dli_fname).find("libvcl40.so"), std::string::npos) << where.dli_fname;
}

TEST_F(PackageLoadTest, RegisteredEditorEditsAComponentMadeFromThePalette) {
    for (int i = 0; i < info->registerCount; ++i) info->registerProcs[i].proc();
    ASSERT_EQ(PalettePages().size(), 1u);
    const TPalettePage& page = PalettePages()[0];
    EXPECT_EQ(page.name, "Zembrol");
    ASSERT_EQ(page.classes.size(), 2u);
    EXPECT_EQ(page.classes[0].name, "TKalmanFiltering");
    EXPECT_EQ(page.classes[1].name, "TLowPassFilter");

    struct Designer : IFormDesigner {
        int modified = 0;
        void Modified() override { ++modified; }
    } designer;
    THeadlessBackend backend;
    TFormBackend* previous = SetFormBackend(&backend);
    {
        TComponent form(nullptr);
        form.SetName("Form1");
        TComponent* kalman = page.classes[0].create(&form);
        kalman->SetName("KalmanFiltering1");
        std::string caption;
        backend.Enqueue([&](TForm& dialog) {
            caption = dialog.Caption();
            THeadlessBackend::Click(*dialog.FindControl<TButton>("Apply"));
        });
        auto editor = CreateComponentEditor(*kalman, &designer);
        ASSERT_EQ(editor->GetVerbCount(), 1);
        EXPECT_EQ(editor->GetVerb(0), "Edit KalmanFiltering");
        editor->Edit();
        EXPECT_EQ(caption, "Form1.KalmanFiltering1 - Редактор компонента \"Калмановская фильтрация\"");
        EXPECT_EQ(designer.modified, 1);
    }
    SetFormBackend(previous);
}

}  // namespace
}  // namespace zembrol::platform
