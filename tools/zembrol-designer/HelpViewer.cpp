#include "tools/zembrol-designer/HelpViewer.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <filesystem>

#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::designer {

THelpViewer::THelpViewer(std::vector<std::string> directories)
    : Alert([](const std::string& message) { fl_alert("%s", message.c_str()); }),
      FDirectories(std::move(directories)) {}

THelpViewer::~THelpViewer() = default;

std::vector<std::string> THelpViewer::DefaultDirectories(const std::string& executable) {
    namespace fs = std::filesystem;
    std::vector<std::string> dirs;
    if (!executable.empty())
        dirs.push_back(
            (fs::path(executable).parent_path() / ZEMBROL_DESIGNER_INSTALL_HELP_DIR).lexically_normal());
    dirs.push_back(ZEMBROL_DESIGNER_FULL_HELP_DIR);
    dirs.push_back(ZEMBROL_DESIGNER_SOURCE_HELP_DIR);
    return dirs;
}

std::string THelpViewer::PagePath(const std::string& helpFile, int context) const {
    const std::string page = platform::HelpPageName(helpFile, context);
    for (const std::string& dir : FDirectories) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::path(dir) / page;
        if (std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return {};
}

bool THelpViewer::Show(const std::string& helpFile, int context) {
    const std::string path = PagePath(helpFile, context);
    if (path.empty()) {
        std::string message = "No help for " + helpFile + ", context " + std::to_string(context) +
                              ": the page " + platform::HelpPageName(helpFile, context) + " is in none of";
        for (std::size_t i = 0; i < FDirectories.size(); ++i)
            message += (i == 0 ? " " : ", ") + FDirectories[i];
        if (FDirectories.empty()) message += " the help directories (none is set)";
        Alert(message);
        return false;
    }
    Fl_Window* modal = Fl::modal();
    // One viewer per page: Fl_Help_Dialog keeps its Back history and its title per dialog, and a
    // shared one went Back to another dialog's page under this page's title.
    std::unique_ptr<Fl_Help_Dialog>& dialog = FDialogs[path];
    if (!dialog) {
        Fl_Group* const current = Fl_Group::current();
        Fl_Group::current(nullptr);  // a window of its own, whatever is being built
        dialog = std::make_unique<Fl_Help_Dialog>();
        Fl_Group::current(current);
        dialog->load(path.c_str());
    }
    FShown = dialog.get();
    FShownPage = path;
    if (modal == nullptr) {
        dialog->show();
        return true;
    }
    // Over a modal dialog only another modal window takes the user's clicks. Fl_Help_Dialog keeps
    // its window to itself; once shown it is the newest window, so shown again as modal.
    if (dialog->visible()) dialog->hide();
    dialog->show();
    Fl_Window* window = Fl::first_window();
    if (window != nullptr && window != modal) {
        window->hide();
        window->set_modal();
        window->show();
    }
    while (dialog->visible()) Fl::wait();
    if (window != nullptr && window != modal) window->set_non_modal();
    return true;
}

}  // namespace zembrol::designer
