// zembrol: the command line of the Zembrol components. Each subcommand lives in its own file with
// an options struct and a setup/run pair; this file only lists them and turns what a run leaves
// unhandled (a failed write, exhausted memory) into a message and an exit status.
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Command.hpp"
#include "DemoCommand.hpp"
#include "FormCommand.hpp"
#include "Interrupt.hpp"
#include "KalmanCommand.hpp"
#include "LowpassCommand.hpp"
#include "Output.hpp"

namespace {

using namespace zembrol::cli;

// "zembrol form show": the words of the chosen subcommands, for the messages.
std::string CommandPath(const CLI::App& app) {
    std::string path = "zembrol";
    for (const CLI::App* at = &app;;) {
        const auto chosen = at->get_subcommands();
        if (chosen.empty()) return path;
        at = chosen.front();
        path += " " + at->get_name();
    }
}

void Report(const std::string& who, const char* what) {
    std::fprintf(stderr, "%s: %s\n", who.c_str(), what);
}

// Closes standard output; a write that failed on the way costs the run its status.
int CloseOutput(const std::string& who, int status) {
    try {
        StandardOutput().Close();
    } catch (const OutputError& e) {
        Report(who, e.what());
        return kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zembrol: spectral cleaning and polynomial Kalman filtering of number series"};
    app.set_version_flag("--version", "zembrol " ZEMBROL_VERSION);
    app.require_subcommand(1);

    const std::vector<Command> commands{
        MakeCommand<LowpassOptions>(app, SetupLowpass, RunLowpass),
        MakeCommand<KalmanOptions>(app, SetupKalman, RunKalman),
        MakeCommand<DemoOptions>(app, SetupDemo, RunDemo),
        MakeCommand<FormOptions>(app, SetupForm, RunForm),
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version go through the checked output as well: `zembrol --help > /dev/full` fails.
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        std::fputs(err.str().c_str(), stderr);
        try {
            StandardOutput().Write(out.str());
        } catch (const OutputError& failure) {
            Report("zembrol", failure.what());
            return kExitFailure;
        }
        return CloseOutput("zembrol", code == 0 ? kExitOk : kExitUsage);
    }

    const std::string who = CommandPath(app);
    // From here on a signal only asks the run to stop where it can (Interrupt.hpp), until the
    // output is closed: no line is cut on the way out.
    const InterruptScope interrupt;
    int status = kExitUsage;
    try {
        for (const Command& command : commands)
            if (command.app->parsed()) status = command.run();
    } catch (const OutputError& e) {
        Report(who, e.what());
        return kExitFailure;
    } catch (const NoMemoryError& e) {
        Report(who, e.what());
        status = kExitNoMemory;
    } catch (const std::bad_alloc&) {
        Report(who, "out of memory");
        status = kExitNoMemory;
    } catch (const std::exception& e) {
        Report(who, e.what());
        status = kExitFailure;
    }
    return CloseOutput(who, status);
}
