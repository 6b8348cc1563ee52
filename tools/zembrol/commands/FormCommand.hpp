#pragma once
/// `zembrol form show FILE`: checks a form file and lists its components with every setting they
/// take from it (after the setters' clamping; a value the setter changed is shown with the file's).
/// `zembrol form new FILE`: writes a form with one component of each kind at its construction values;
/// without --force only where no file exists, checked and created in one step.
#include <string>

#include "tools/zembrol/commands/Command.hpp"

namespace zembrol::cli {

struct FormOptions {
    CLI::App* show = nullptr;
    CLI::App* create = nullptr;
    std::string file;
    bool force = false;  // new: replace an existing file
};

CLI::App* SetupForm(CLI::App& parent, FormOptions& options);
int RunForm(const FormOptions& options);

/// The listing of `form show` for a form text (throws platform::EFormError for a bad one).
std::string ShowForm(const std::string& text, const std::string& fileName);
/// The text `form new` writes.
std::string NewFormText();

}  // namespace zembrol::cli
