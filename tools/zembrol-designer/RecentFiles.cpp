#include "tools/zembrol-designer/RecentFiles.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "platform/FormFile.hpp"

namespace zembrol::designer {

namespace {

std::string Absolute(const std::string& fileName) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(fileName, error);
    if (error) return fileName;
    return path.lexically_normal().string();
}

}  // namespace

std::vector<std::string> TRecentFiles::Read(const std::string& path) {
    std::vector<std::string> files;
    if (path.empty()) return files;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line) && files.size() < kMaxRecent;) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && std::find(files.begin(), files.end(), line) == files.end())
            files.push_back(line);
    }
    return files;
}

TRecentFiles::TRecentFiles(std::string path) : FPath(std::move(path)), FFiles(Read(FPath)) {}

std::string TRecentFiles::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path directory;
    // XDG base directories: a relative value is to be ignored.
    if (config != nullptr && config[0] == '/') {
        directory = config;
    } else if (home != nullptr && home[0] != '\0') {
        directory = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return (directory / "zembrol" / "recent-forms").string();
}

void TRecentFiles::Merge() {
    // Another designer may have stored a list since: theirs first, then what only this one knows
    // (a list that could not be stored lives on in memory).
    std::vector<std::string> merged = Read(FPath);
    for (const std::string& file : FFiles)
        if (std::find(merged.begin(), merged.end(), file) == merged.end()) merged.push_back(file);
    FFiles = std::move(merged);
}

void TRecentFiles::Add(const std::string& fileName) {
    const std::string file = Absolute(fileName);
    Merge();
    std::erase(FFiles, file);
    FFiles.insert(FFiles.begin(), file);
    if (FFiles.size() > kMaxRecent) FFiles.resize(kMaxRecent);
    Store();
}

void TRecentFiles::Remove(const std::string& fileName) {
    Merge();
    std::erase(FFiles, fileName);
    std::erase(FFiles, Absolute(fileName));
    if (FFiles.size() > kMaxRecent) FFiles.resize(kMaxRecent);
    Store();
}

void TRecentFiles::Store() const {
    if (FPath.empty()) return;
    std::string text;
    for (const std::string& file : FFiles)
        if (file.find('\n') == std::string::npos) text += file + "\n";
    try {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(FPath).parent_path(), error);
        // Replaced whole, so that two designers saving at once never leave half a list.
        platform::SaveFormFile(FPath, text);
    } catch (const std::exception&) {
        // Kept in memory: the list is a convenience, not the user's work.
    }
}

}  // namespace zembrol::designer
