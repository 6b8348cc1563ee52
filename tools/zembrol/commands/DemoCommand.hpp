#pragma once
/// `zembrol demo`: both filters on a built-in noisy series whose clean form is known, with a short
/// report of what each mode recovers. Deterministic: the same report on every machine.
#include "tools/zembrol/commands/Command.hpp"

namespace zembrol::cli {

struct DemoOptions {
    bool csv = false;  // print the series (time, clean, noisy, filtered...) instead of the report
};

CLI::App* SetupDemo(CLI::App& parent, DemoOptions& options);
int RunDemo(const DemoOptions& options);

}  // namespace zembrol::cli
