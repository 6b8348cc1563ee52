// zembrol: the command line of the Zembrol components. Each subcommand lives in its own file with
// an options struct and a setup/run pair; this file only lists them and turns what a run leaves
// unhandled (a failed write, exhausted memory) into a message and an exit status.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/commands/Command.hpp"
#include "tools/zembrol/commands/DemoCommand.hpp"
#include "tools/zembrol/commands/FormCommand.hpp"
#include "tools/zembrol/commands/KalmanCommand.hpp"
#include "tools/zembrol/commands/LowpassCommand.hpp"
#include "tools/zembrol/io/Output.hpp"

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

// Levenshtein distance, for the suggestion of a mistyped command.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The message for a word where a subcommand belongs that names none ("lowpas"), or "". CLI11 would
// only say that a subcommand is required. Only the tool and `form` take subcommands, and neither
// has an option that takes a value, so the first word that is no option is the subcommand's place.
std::string UnknownCommand(const CLI::App& app, int argc, char** argv) {
    const CLI::App* at = &app;
    std::string path = "zembrol";
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") return {};
        if (word.empty() || word.front() == '-') continue;
        std::vector<std::string> names;
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) {
            names.push_back(sub->get_name());
            if (sub->get_name() == word) next = sub;
        }
        if (next == nullptr) {
            std::string closest;
            std::size_t best = 3;  // suggest only a near miss
            for (const std::string& name : names)
                if (const std::size_t d = Distance(word, name); d < best) best = d, closest = name;
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
            return path + ": unknown command " + QuoteText(word) +
                   (closest.empty() ? "" : "; did you mean \"" + closest + "\"?") + " (commands: " + list +
                   ")";
        }
        path += " " + word;
        if (next->get_subcommands([](const CLI::App*) { return true; }).empty()) return {};
        at = next;
    }
    return {};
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

    if (const std::string unknown = UnknownCommand(app, argc, argv); !unknown.empty()) {
        std::fprintf(stderr, "%s\nRun with --help for more information.\n", unknown.c_str());
        return kExitUsage;
    }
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
    // From here on a signal only asks the run to stop where it can (Interrupt.hpp), to the end of
    // the process: no line is cut on the way out, and the status is the run's.
    InterruptScope::InstallForProcess();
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
