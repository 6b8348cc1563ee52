// zembrol: the command line of the Zembrol components. Each subcommand lives in its own file with
// an options struct and a setup/run pair; this file only lists them.
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "Command.hpp"
#include "DemoCommand.hpp"
#include "FormCommand.hpp"
#include "KalmanCommand.hpp"
#include "LowpassCommand.hpp"

int main(int argc, char** argv) {
    using namespace zembrol::cli;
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
        const int code = app.exit(e);  // prints help, the version or the error
        return code == 0 ? kExitOk : kExitUsage;
    }
    try {
        for (const Command& command : commands)
            if (command.app->parsed()) return command.run();
    } catch (const std::bad_alloc&) {
        std::fputs("zembrol: out of memory\n", stderr);
        return kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zembrol: %s\n", e.what());
        return kExitFailure;
    }
    return kExitUsage;
}
