// Loading a package as the designer does: every file that cannot be used is refused with a message
// naming it, before any of its code runs; the real package registers once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Properties.hpp"
#include "platform/designintf/DesignIntf.hpp"
#include "tests/support/TempPath.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"

namespace zembrol::designer {
namespace {

using platform::PalettePages;

struct RefusedCase {
    const char* label;
    std::string path;
    std::string message;  // a part of what() that names the fault
};

std::string TextFile() {
    static const test_support::TTempPath file(std::to_string(::getpid()) + "-designer-not-a-library.so");
    const std::string path = file.Path().string();
    std::ofstream(path) << "object Form1: TDataModule\nend\n";
    return path;
}

std::string Fake(const char* name) {
    return std::string(ZEMBROL_FAKE_PACKAGE_DIR) + "/libdesigner_fake_" + name + ".so";
}

class RefusedPackageTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPackageTest, IsRefusedWithAClearMessageAndNothingRegistered) {
    const RefusedCase& c = GetParam();
    TPackageLoader loader;
    try {
        loader.Load(c.path);
        FAIL() << "loaded " << c.path;
    } catch (const EPackageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
    EXPECT_EQ(loader.PackageCount(), 0);
    EXPECT_TRUE(PalettePages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPackageTest,
    ::testing::Values(RefusedCase{"Missing", "/nonexistent/libZembrol.so", "cannot open the package"},
                      RefusedCase{"NotALibrary", TextFile(), "cannot open the package"},
                      RefusedCase{"LibraryWithoutEntry", ZEMBROL_VCL40_PATH,
                                  "is not a package: it has no ZembrolPackageInfo"},
                      RefusedCase{"RequiresAMissingPackage", Fake("vcl50"),
                                  "requires the package vcl50, which is not loaded"},
                      RefusedCase{"AnotherModuleKind", Fake("library"),
                                  "is not a package: its description names"},
                      RefusedCase{"RunTimeOnly", Fake("runonly"), "is a run-time-only package"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

TEST(PackageLoaderTest, RegistersThePackageOnceAndFindsItsPaletteBitmaps) {
    {
        TPackageLoader loader;
        const ZembrolPackage& package = loader.Load(ZEMBROL_PACKAGE_PATH);
        EXPECT_STREQ(package.name, "Zembrol");
        ASSERT_EQ(PalettePages().size(), 1u);
        EXPECT_EQ(PalettePages()[0].name, "Zembrol");
        ASSERT_EQ(PalettePages()[0].classes.size(), 2u);
        EXPECT_EQ(PalettePages()[0].classes[0].name, "TKalmanFiltering");
        EXPECT_EQ(PalettePages()[0].classes[1].name, "TLowPassFilter");
        // The tables come with the classes, so a host that only loaded the package can store them.
        ASSERT_NE(PalettePages()[0].classes[1].info, nullptr);
        EXPECT_NE(PalettePages()[0].classes[1].info().Find("BandWidth"), nullptr);

        // A second load of the same package runs its Register procedures no second time.
        EXPECT_THROW(
            {
                try {
                    loader.Load(ZEMBROL_PACKAGE_PATH);
                } catch (const EPackageError& e) {
                    EXPECT_STREQ(e.what(), "the package Zembrol is already loaded");
                    throw;
                }
            },
            EPackageError);
        EXPECT_EQ(PalettePages()[0].classes.size(), 2u);
        EXPECT_EQ(platform::ComponentEditorBindings().size(), 2u);

        const ZembrolResource* bitmap = loader.PaletteBitmap("TLowPassFilter");
        ASSERT_NE(bitmap, nullptr);
        EXPECT_STREQ(bitmap->name, "TLOWPASSFILTER");
        EXPECT_NE(loader.PaletteBitmap("TKalmanFiltering"), nullptr);
        EXPECT_EQ(loader.PaletteBitmap("TButton"), nullptr);
    }
    EXPECT_TRUE(PalettePages().empty());  // the loader forgets what it registered
}

TEST(PackageLoaderTest, LooksBesideTheBuildTreeThenTheInstallTree) {
    const std::vector<std::string> candidates = PackageCandidates("/opt/zembrol/bin/zembrol-designer");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(std::filesystem::path(candidates[0]).filename(), "libZembrol.so");
    EXPECT_EQ(std::filesystem::path(candidates[1]).parent_path().parent_path(), "/opt/zembrol");
    EXPECT_TRUE(std::filesystem::path(candidates[2]).is_absolute());
    // The build tree's designer (tools/) finds the build tree's package.
    const std::string built = std::filesystem::path(ZEMBROL_PACKAGE_PATH).parent_path().parent_path() /
                              "tools" / "zembrol-designer";
    EXPECT_EQ(std::filesystem::weakly_canonical(FindPackage(built)),
              std::filesystem::weakly_canonical(ZEMBROL_PACKAGE_PATH));
}

}  // namespace
}  // namespace zembrol::designer
