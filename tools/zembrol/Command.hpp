#pragma once
/// One subcommand of zembrol: its options live in one struct, `setup` declares them on the
/// command line and `run` does the work once the line is parsed, returning the exit status.
#include <CLI/CLI.hpp>
#include <functional>
#include <memory>

namespace zembrol::cli {

/// Exit statuses shared by the subcommands (130 for Ctrl-C: Interrupt.hpp).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // output could not be written, out of memory
inline constexpr int kExitUsage = 2;    // bad command line, unreadable input, a line that is not a number

struct Command {
    CLI::App* app;  // the subcommand, to learn after parsing whether it was chosen
    std::function<int()> run;
};

template <typename Options>
Command MakeCommand(CLI::App& parent, CLI::App* (*setup)(CLI::App&, Options&), int (*run)(const Options&)) {
    auto options = std::make_shared<Options>();
    CLI::App* app = setup(parent, *options);
    return {app, [options, run] { return run(*options); }};
}

}  // namespace zembrol::cli
