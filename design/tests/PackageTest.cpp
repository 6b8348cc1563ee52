/*
 * Calls the package's functions directly, without loading it as a module, and checks what
 * registration puts into the palette and the list of component editors, and what the package's
 * information record says. The registries are shared by the whole process, so the registration
 * tests run in a fixture that empties them around each test. They fill them either at once through
 * RegisterPackage or step by step through the procedures listed in the record. The record's own
 * test only reads it and needs no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "design/DvLpfEditor.hpp"
#include "design/RqKalmanFilteringEditor.hpp"
#include "design/Zembrol.hpp"
#include "kalman/KalmanFiltering.hpp"
#include "platform/designintf/DesignIntf.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::design {
namespace {

class RegistrationTest : public ::testing::Test {
protected:
    // Registrations outlive a test, and the exact page and binding counts below hold only when
    // starting from empty registries.
    void SetUp() override { platform::ClearRegistrations(); }
    void TearDown() override { platform::ClearRegistrations(); }
};

// Keeps the order of registration, so comparing the result checks the order of the classes as well
// as their names.
std::vector<std::string> Names(const std::vector<platform::TComponentClass>& classes) {
    std::vector<std::string> names;
    for (const auto& c : classes) names.push_back(c.name);
    return names;
}

TEST_F(RegistrationTest, ThePageListsKalmanBeforeLowPass) {
    RegisterPackage();
    const auto& pages = platform::PalettePages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].name, "Zembrol");
    EXPECT_EQ(Names(pages[0].classes), (std::vector<std::string>{"TKalmanFiltering", "TLowPassFilter"}));
    // The form becomes the owner of both created components, which is why the returned pointers
    // are not deleted here and why its count ends at 2.
    platform::TComponent form(nullptr);
    EXPECT_NE(dynamic_cast<kalman::TKalmanFiltering*>(pages[0].classes[0].create(&form)), nullptr);
    EXPECT_NE(dynamic_cast<spectral::TLowPassFilter*>(pages[0].classes[1].create(&form)), nullptr);
    EXPECT_EQ(form.ComponentCount(), 2);
}

// Runs the procedures one at a time and looks at both registries in between: the first adds the
// page and no binding, the next two add one binding each and leave the page count at 1.
TEST_F(RegistrationTest, EachProcedureMakesItsOwnRegistrationOnly) {
    const ZembrolPackage* info = ZembrolPackageInfo();
    ASSERT_EQ(info->registerCount, 3);
    EXPECT_STREQ(info->registerProcs[0].unit, "ZembrolComp");
    EXPECT_STREQ(info->registerProcs[1].unit, "DvLpfEditor");
    EXPECT_STREQ(info->registerProcs[2].unit, "RqKalmanFilteringEditor");
    info->registerProcs[0].proc();
    EXPECT_EQ(platform::PalettePages().size(), 1u);
    EXPECT_TRUE(platform::ComponentEditorBindings().empty());
    info->registerProcs[1].proc();
    ASSERT_EQ(platform::ComponentEditorBindings().size(), 1u);
    EXPECT_EQ(platform::ComponentEditorBindings()[0].componentClass.name, "TLowPassFilter");
    EXPECT_EQ(platform::ComponentEditorBindings()[0].editor.name, "TDvLpfEditor");
    info->registerProcs[2].proc();
    ASSERT_EQ(platform::ComponentEditorBindings().size(), 2u);
    EXPECT_EQ(platform::ComponentEditorBindings()[1].componentClass.name, "TKalmanFiltering");
    EXPECT_EQ(platform::ComponentEditorBindings()[1].editor.name, "TRqKalmanFilteringEditor");
    EXPECT_EQ(platform::PalettePages().size(), 1u);
}

TEST_F(RegistrationTest, OpeningAComponentOffersExactlyItsEditorsVerb) {
    RegisterPackage();
    platform::TComponent form(nullptr);
    // Both components are declared after the form, so they are destroyed before their owner.
    spectral::TLowPassFilter lowPass(&form);
    kalman::TKalmanFiltering kalman(&form);
    // No designer is passed, since nothing is applied here that would have to be reported.
    auto lowPassEditor = platform::CreateComponentEditor(lowPass, nullptr);
    auto kalmanEditor = platform::CreateComponentEditor(kalman, nullptr);
    EXPECT_NE(dynamic_cast<TDvLpfEditor*>(lowPassEditor.get()), nullptr);
    EXPECT_NE(dynamic_cast<TRqKalmanFilteringEditor*>(kalmanEditor.get()), nullptr);
    ASSERT_EQ(lowPassEditor->GetVerbCount(), 1);
    EXPECT_EQ(lowPassEditor->GetVerb(0), "Edit LowPassFilter");
    ASSERT_EQ(kalmanEditor->GetVerbCount(), 1);
    EXPECT_EQ(kalmanEditor->GetVerb(0), "Edit KalmanFiltering");
    EXPECT_EQ(lowPassEditor->Component(), &lowPass);
}

TEST(PackageInfoTest, DescribesTheUnitsTheRequiredPackageAndTheFlags) {
    const ZembrolPackage* info = ZembrolPackageInfo();
    EXPECT_EQ(info->layoutVersion, ZEMBROL_PACKAGE_LAYOUT);
    EXPECT_STREQ(info->name, "Zembrol");
    EXPECT_TRUE(info->flags & pfNeverBuild);
    EXPECT_FALSE(info->flags & pfDesignOnly);
    EXPECT_FALSE(info->flags & pfRunOnly);
    // The module type is a field of several bits, so it is masked out and compared whole instead
    // of being tested as a single flag.
    EXPECT_EQ(info->flags & pfModuleTypeMask, pfPackageModule);
    ASSERT_EQ(info->requiresCount, 1);
    EXPECT_STREQ(info->requiredPackages[0], "vcl40");
    std::vector<std::string> units;
    for (int i = 0; i < info->unitCount; ++i) units.push_back(info->units[i].name);
    EXPECT_EQ(units, (std::vector<std::string>{"Zembrol", "ZembrolComp", "SysInit", "KalmanFiltering",
                                               "DvLowPassFilter", "DvLpfEditDlg", "RqKalmanFilteringEditor",
                                               "RqKalmanFilteringEditDlg", "DvLpfEditor"}));
    EXPECT_EQ(info->units[0].flags, ufMainUnit);
    EXPECT_EQ(info->resourceCount, 8);
}

}  // namespace
}  // namespace zembrol::design
