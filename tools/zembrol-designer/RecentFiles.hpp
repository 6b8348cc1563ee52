#pragma once
/// The designer's File ▸ Open Recent list: the forms last opened or saved, newest first, at most
/// kMaxRecent, kept in the user's configuration directory ($XDG_CONFIG_HOME/zembrol/recent-forms,
/// ~/.config/zembrol without it) as one absolute path a line, so that every designer started later
/// offers them.
///
///     TRecentFiles recent(TRecentFiles::DefaultPath());
///     recent.Add("settings.zfm");            // first now, stored at once
///     for (const std::string& file : recent.Files()) ...
///
/// The list is a convenience: a list that cannot be read is empty, one that cannot be written is
/// kept in memory, and neither is reported.
#include <string>
#include <vector>

namespace zembrol::designer {

class TRecentFiles {
public:
    static constexpr std::size_t kMaxRecent = 8;

    /// Reads the list stored at `path` (none yet: empty).
    explicit TRecentFiles(std::string path);
    /// $XDG_CONFIG_HOME/zembrol/recent-forms, or $HOME/.config/zembrol/recent-forms; empty when
    /// neither variable is set (the list is then kept in memory only).
    static std::string DefaultPath();

    const std::vector<std::string>& Files() const { return FFiles; }
    /// Puts the file (made absolute) first, drops an older entry of it and the ninth, and stores the list.
    /// Both merge first with the list as stored now: two designers at once keep each other's files.
    void Add(const std::string& fileName);
    /// Drops a file that could not be opened, and stores the list.
    void Remove(const std::string& fileName);

private:
    static std::vector<std::string> Read(const std::string& path);
    void Merge();
    void Store() const;

    std::string FPath;
    std::vector<std::string> FFiles;
};

}  // namespace zembrol::designer
