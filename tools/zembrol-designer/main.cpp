// zembrol-designer [FORM] [--package PATH] [--list-palette]: the designer host. Loads the package,
// shows its palette, and designs a form of its components; --list-palette prints the palette for
// scripts (one "PAGE<TAB>CLASS" line per class, in palette order) and needs no display.
#include <FL/Fl.H>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/Application.hpp"
#include "platform/designintf/DesignIntf.hpp"
#include "platform/fltk/FltkBackend.hpp"
#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/DesignerWindow.hpp"
#include "tools/zembrol-designer/HelpViewer.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"

namespace {

std::string ExecutablePath(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(argv0) : self.string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zembrol;
    CLI::App app{"Zembrol Designer: place the package's components on a form, edit them, save the form"};
    std::string form;
    std::string package;
    bool listPalette = false;
    app.add_option("FORM", form, "A form file to open (default: a new form)")->option_text("FILE");
    app.add_option("--package", package,
                   "The package to load (default: " + std::string(designer::kPackageFileName) +
                       " of the build or install tree)")
        ->option_text("PATH");
    app.add_flag("--list-palette", listPalette,
                 "Print the palette's pages and classes (PAGE<TAB>CLASS) and exit");
    app.set_version_flag("--version", std::string("zembrol-designer ") + ZEMBROL_VERSION);
    CLI11_PARSE(app, argc, argv);

    const std::string executable = ExecutablePath(argv[0]);
    designer::TPackageLoader packages;
    const std::string path = package.empty() ? designer::FindPackage(executable) : package;
    try {
        packages.Load(path);
    } catch (const designer::EPackageError& e) {
        std::cerr << "zembrol-designer: " << e.what() << "\n";
        return 1;
    }

    if (listPalette) {
        for (const platform::TPalettePage& page : platform::PalettePages())
            for (const platform::TComponentClass& c : page.classes)
                std::cout << page.name << '\t' << c.name << '\n';
        return 0;
    }

    Fl::scheme(platform::TFltkBackend::kScheme);
    platform::TFltkBackend fltk;
    // The editors' dialogs as in native programs: a typo keeps the dialog open on the field,
    // Escape cancels, Up and Down choose in a drop-down list.
    fltk.SetDialogOptions({true, true, true});
    platform::TFormBackend* previousBackend = platform::SetFormBackend(&fltk);
    designer::THelpViewer help(designer::THelpViewer::DefaultDirectories(executable));
    auto previousHelp = platform::Application().SetHelpHandler(
        [&help](const std::string& file, int context) { return help.Show(file, context); });
    int status = 0;
    {
        designer::TDesignDocument doc(platform::PalettePages());
        designer::TDesignerWindow window(doc, packages);
        window.show();
        if (!form.empty()) {
            window.OpenForm(form);  // offers the recovery copy beside it
        } else {
            window.OfferUntitledRecovery();
        }
        status = Fl::run();
    }
    platform::Application().SetHelpHandler(std::move(previousHelp));
    platform::SetFormBackend(previousBackend);
    return status;
}
