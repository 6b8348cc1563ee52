#pragma once
/// The designer's help handler: the dialogs name a help file and a context ("LowPassFilterHelp.hlp",
/// 40); the project ships one HTML page per context (HelpPageName: "LowPassFilterHelp-40.html"),
/// which opens in an FLTK help dialog.
///
///     THelpViewer help(THelpViewer::DefaultDirectories(executable));
///     Application().SetHelpHandler([&](const std::string& file, int context) { return help.Show(file,
///     context); });
///
/// Called from inside a modal dialog (its Help button), the viewer is modal over it and Show returns
/// when the viewer is closed; otherwise it stays open beside the designer. Each page has a viewer of
/// its own, so that Back never leads from one dialog's page to another's. A page that no directory
/// has is reported through Alert, naming the page and the directories searched.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Fl_Help_Dialog;

namespace zembrol::designer {

class THelpViewer {
public:
    explicit THelpViewer(std::vector<std::string> directories);
    ~THelpViewer();
    THelpViewer(const THelpViewer&) = delete;
    THelpViewer& operator=(const THelpViewer&) = delete;

    /// The pages' directories, in the order searched: the install tree relative to the executable
    /// (bin/../share/zembrol/help), the install directory compiled in, the source tree's pages.
    static std::vector<std::string> DefaultDirectories(const std::string& executable);

    /// The page of that file and context in the first directory that has it; empty when none does.
    std::string PagePath(const std::string& helpFile, int context) const;
    /// Opens the page in its viewer; when no directory has it, tells Alert so and returns false.
    bool Show(const std::string& helpFile, int context);

    /// Tells the user something went wrong (default: an FLTK alert box).
    std::function<void(const std::string& message)> Alert;

    /// The viewer of the page shown last, for tests; nullptr before.
    Fl_Help_Dialog* Dialog() const { return FShown; }
    const std::string& ShownPage() const { return FShownPage; }

private:
    std::vector<std::string> FDirectories;
    std::map<std::string, std::unique_ptr<Fl_Help_Dialog>> FDialogs;  // by page path
    Fl_Help_Dialog* FShown = nullptr;
    std::string FShownPage;
};

}  // namespace zembrol::designer
