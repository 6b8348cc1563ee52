// File ▸ Open Recent's list and the notice of a file changed by another program, without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempPath.hpp"
#include "tools/zembrol-designer/RecentFiles.hpp"

namespace zembrol::designer {
namespace {

// A folder of this process's own: builds in other trees run these tests at the same time, and
// the files keep their names, which the designer shows.
std::string Temp(const std::string& name) {
    static const test_support::TTempPath dir("zembrol-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir.Path());
    return dir.Path().string() + "/" + name;
}

TEST(RecentFilesTest, KeepsTheLastEightNewestFirstAcrossRuns) {
    const std::string path = Temp("recent-dir/zembrol/recent-forms");
    std::filesystem::remove_all(Temp("recent-dir"));
    {
        TRecentFiles recent(path);
        EXPECT_TRUE(recent.Files().empty());
        for (int i = 1; i <= 10; ++i) recent.Add("/forms/f" + std::to_string(i) + ".zfm");
        recent.Add("/forms/f5.zfm");  // again: first, not twice
        ASSERT_EQ(recent.Files().size(), TRecentFiles::kMaxRecent);
        EXPECT_EQ(recent.Files().front(), "/forms/f5.zfm");
        EXPECT_EQ(recent.Files()[1], "/forms/f10.zfm");
        EXPECT_EQ(recent.Files().back(), "/forms/f3.zfm");
    }
    TRecentFiles later(path);  // the directory was made, the list stored
    ASSERT_EQ(later.Files().size(), TRecentFiles::kMaxRecent);
    EXPECT_EQ(later.Files().front(), "/forms/f5.zfm");
    later.Remove("/forms/f10.zfm");
    EXPECT_EQ(TRecentFiles(path).Files().size(), TRecentFiles::kMaxRecent - 1);
    // Relative names are stored absolute.
    later.Add("relative.zfm");
    EXPECT_EQ(later.Files().front(), (std::filesystem::current_path() / "relative.zfm").string());
}

TEST(RecentFilesTest, TwoDesignersKeepEachOthersFiles) {
    const std::string path = Temp("recent-two/recent-forms");
    std::filesystem::remove_all(Temp("recent-two"));
    TRecentFiles first(path), second(path);
    first.Add("/forms/a.zfm");
    second.Add("/forms/b.zfm");
    first.Add("/forms/c.zfm");
    const std::vector<std::string> all = {"/forms/c.zfm", "/forms/b.zfm", "/forms/a.zfm"};
    EXPECT_EQ(first.Files(), all);
    EXPECT_EQ(TRecentFiles(path).Files(), all);
    second.Remove("/forms/c.zfm");
    EXPECT_EQ(TRecentFiles(path).Files(), (std::vector<std::string>{"/forms/b.zfm", "/forms/a.zfm"}));
}

TEST(RecentFilesTest, AListThatCannotBeStoredIsKeptInMemory) {
    std::ofstream(Temp("recent-blocker")) << "a file where the directory would go";
    TRecentFiles recent(Temp("recent-blocker/zembrol/recent-forms"));
    recent.Add("/forms/a.zfm");
    EXPECT_EQ(recent.Files().size(), 1u);
    TRecentFiles none("");
    none.Add("/forms/a.zfm");
    EXPECT_EQ(none.Files().size(), 1u);
}

TEST(RecentFilesTest, TheDirectoryComesFromXdgConfigHomeOrHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedConfig = config ? config : "", savedHome = home ? home : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(TRecentFiles::DefaultPath(), "/tmp/cfg/zembrol/recent-forms");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // to be ignored
    EXPECT_EQ(TRecentFiles::DefaultPath(), "/home/someone/.config/zembrol/recent-forms");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRecentFiles::DefaultPath(), "/home/someone/.config/zembrol/recent-forms");
    unsetenv("HOME");
    EXPECT_EQ(TRecentFiles::DefaultPath(), "");
    if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (home) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace zembrol::designer
