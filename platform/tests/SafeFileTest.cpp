// Replacing a file: what each kind of path becomes, what a replaced file keeps, names at the
// length limit, and the temporaries of killed processes removed by proof of name and PID only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SafeFile.hpp"
#include "tests/support/TempPath.hpp"

namespace zembrol::platform {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
protected:
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    const test_support::TTempPath scratch{"zembrol-safefile-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path dir = scratch.FreshDir();
};

TEST_F(SafeFileTest, AReplacedFileKeepsItsModeAndItsLinks) {
    const fs::path file = dir / "private.txt", link = dir / "link.txt";
    Put(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    fs::create_symlink("private.txt", link);
    ReplaceFileWith(link, {"new ", "text"});
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(Read(file), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.txt", "private.txt"}));
    // A new file: the usual mode of a new file.
    const mode_t mask = ::umask(022);
    ReplaceFileWith(dir / "fresh.txt", {"x"});
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A name as long as the directory allows is as good as any other: the temporary's name does not
// grow with it.
TEST_F(SafeFileTest, ANameOfTheLongestLengthIsWritten) {
    const std::string name = std::string(NAME_MAX - 4, 'n') + ".npy";
    ReplaceFileWith(dir / name, {"first"});
    ReplaceFileWith(dir / name, {"second"});
    EXPECT_EQ(Read(dir / name), "second");
    EXPECT_EQ(Names(), std::vector<std::string>{name});
}

// A FIFO, and a descriptor's name, are written through: nothing is made beside them and they stay
// what they were.
TEST_F(SafeFileTest, PathsThatAreNoRegularFileAreWrittenThrough) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(TReplacingFile::WritesThrough(fifo));
    std::string received;
    std::thread reader([&] { received = Read(fifo); });
    ReplaceFileWith(fifo, {"through ", "the fifo"});
    reader.join();
    EXPECT_EQ(received, "through the fifo");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (const std::string& name :
         {"/dev/fd/" + std::to_string(fds[1]), "/proc/self/fd/" + std::to_string(fds[1])}) {
        EXPECT_TRUE(TReplacingFile::WritesThrough(name));
        ReplaceFileWith(name, {"ab"});
        char got[3] = {};
        ASSERT_EQ(::read(fds[0], got, 2), 2);
        EXPECT_STREQ(got, "ab") << name;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(TReplacingFile::WritesThrough("/dev/null"));
    EXPECT_FALSE(TReplacingFile::WritesThrough(dir / "missing.txt"));
}

TEST_F(SafeFileTest, ADroppedFileLeavesTheOldOneAndNothingElse) {
    const fs::path file = dir / "kept.txt";
    Put(file, "old");
    {
        TReplacingFile replacement(file);
        replacement.Write("half");
    }
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});
    // A new file only where none exists: the name taken, nothing changes.
    TReplacingFile taken(file, TReplacingFile::TPlace::New);
    taken.Write("other");
    EXPECT_FALSE(taken.Commit());
    EXPECT_EQ(Read(file), "old");
    TReplacingFile fresh(dir / "new.txt", TReplacingFile::TPlace::New);
    fresh.Write("new");
    EXPECT_TRUE(fresh.Commit());
    EXPECT_EQ(Read(dir / "new.txt"), "new");
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept.txt", "new.txt"}));
}

// Only a temporary whose name is ours and whose process is gone is removed: not one of a running
// process, of another host, nor a look-alike name.
TEST_F(SafeFileTest, StaleTemporariesOfDeadProcessesOnlyAreRemoved) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a PID that no process has now
    const std::string dead = TemporaryNameOf(child, 3), alive = TemporaryNameOf(::getppid(), 4);
    const std::string foreign = ".zembrol-elsewhere-" + std::to_string(child) + "-1.part";
    const std::string lookAlike = TemporaryNameOf(child, 5) + ".bak";
    for (const std::string& name : {dead, alive, foreign, lookAlike, std::string("data.part")})
        Put(dir / name, "x");
    RemoveStaleTemporaries(dir.string() + "/");
    std::vector<std::string> expected{alive, foreign, lookAlike, "data.part"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
}

}  // namespace
}  // namespace zembrol::platform
