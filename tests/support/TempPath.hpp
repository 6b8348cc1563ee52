#pragma once
// A test's own file or folder in the temp directory, removed with all it holds when its guard goes,
// pass or fail: every run of every test process would otherwise leave one behind. The callers keep
// the process id in the name, so that builds in other trees running the same tests never share it.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zembrol::test_support {

class TTempPath {
public:
    // `name` is relative to the temp directory. Only its first part is removed at the end: a
    // value-parametrised test's name holds a '/', which puts the test's folder inside another one.
    explicit TTempPath(const std::string& name)
        : owner(::getpid()),
          path(std::filesystem::temp_directory_path() / InsideTempName(name)),
          root(std::filesystem::temp_directory_path() / *std::filesystem::path(name).begin()) {}
    // A forked child that leaves must not take its parent's files away.
    ~TTempPath() {
        std::error_code ignored;
        if (::getpid() == owner) std::filesystem::remove_all(root, ignored);
    }
    TTempPath(const TTempPath&) = delete;
    TTempPath& operator=(const TTempPath&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // The folder, empty: whatever an earlier run that was killed left there goes first.
    const std::filesystem::path& FreshDir() const {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }

private:
    // An empty, absolute or dotted name would make the part removed the temp directory itself, or "/".
    static const std::string& InsideTempName(const std::string& name) {
        const std::filesystem::path p(name);
        if (name.empty() || p.is_absolute() || *p.begin() == "." || *p.begin() == "..")
            throw std::invalid_argument("TTempPath: a name inside the temp directory, not \"" + name + "\"");
        return name;
    }

    pid_t owner;
    std::filesystem::path path, root;
};

}  // namespace zembrol::test_support
