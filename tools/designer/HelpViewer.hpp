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
/// when the viewer is closed; otherwise it stays open beside the designer.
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
    /// Opens the page; false (and nothing shown) when no directory has it.
    bool Show(const std::string& helpFile, int context);

    /// The dialog once a page was shown, for tests; nullptr before.
    Fl_Help_Dialog* Dialog() const { return FDialog.get(); }
    const std::string& ShownPage() const { return FShownPage; }

private:
    std::vector<std::string> FDirectories;
    std::unique_ptr<Fl_Help_Dialog> FDialog;
    std::string FShownPage;
};

}  // namespace zembrol::designer
