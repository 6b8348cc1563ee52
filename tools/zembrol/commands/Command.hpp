#pragma once
/// One subcommand of zembrol: its options live in one struct, `setup` declares them on the
/// command line and `run` does the work once the line is parsed, returning the exit status. A run
/// writes its results through StandardOutput() (Output.hpp) and its messages to standard error;
/// main closes the output and turns an OutputError or std::bad_alloc into its status.
#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zembrol::cli {

/// Exit statuses shared by the subcommands (130 and 143 for SIGINT and SIGTERM: Interrupt.hpp).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the output could not be written
inline constexpr int kExitUsage = 2;     // bad command line, unreadable input, a line that is not a number
inline constexpr int kExitNoMemory = 3;  // the input fits the limits, but not into this machine's memory

/// Memory ran out, with what was asked for ("out of memory reading the series: ..."); main prints
/// it and exits with kExitNoMemory, as it does for a plain std::bad_alloc.
class NoMemoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
