// Every example of the command line in the user's documentation, run as printed: each `$ command`
// line (or bare `zembrol ...` line) in an indented block of the README's command-line section and of
// the pages of the command line and of form files runs in one scratch directory shared by all of
// them (in that order, so a file one example writes is there for the next), with `zembrol` on the
// PATH, and must print exactly the lines quoted below it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/ZembrolRunner.hpp"

namespace zembrol::testing {
namespace {

namespace fs = std::filesystem;

struct Example {
    std::string page;     // README.md, docs/cli.md, ...
    int line;             // of the command in the page
    std::string command;  // without "$ "
    std::string output;   // the quoted lines, each with its '\n'
};

// The pages read whole, and the README's section of the command line: its other sections (Python,
// C++) have examples of their own that need more than the tool.
struct Page {
    const char* path;
    bool whole;
};
constexpr Page kPages[] = {{"README.md", false}, {"docs/cli.md", true}, {"docs/forms.md", true}};

void AddExamples(const Page& page, std::vector<Example>& examples) {
    std::ifstream file(std::string(ZEMBROL_SOURCE_DIR "/") + page.path);
    EXPECT_TRUE(file) << page.path << " not found";
    bool inSection = page.whole, inFence = false;
    Example* open = nullptr;
    std::vector<std::string> pending;  // blank lines that end the output unless more is quoted
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) inFence = !inFence;
        if (inFence) continue;
        if (line.rfind("## ", 0) == 0) inSection = page.whole || line == "## Command line", open = nullptr;
        if (!inSection) continue;
        // A command line is "    $ command", or a bare "    zembrol ..." that quotes no output.
        const bool prompted = line.rfind("    $ ", 0) == 0;
        if (prompted || line.rfind("    zembrol ", 0) == 0) {
            examples.push_back({page.path, number, line.substr(prompted ? 6 : 4), ""});
            open = &examples.back();
            pending.clear();
        } else if (open != nullptr && line.empty()) {
            pending.push_back("\n");
        } else if (open != nullptr && line.rfind("    ", 0) == 0) {
            for (const std::string& blank : pending) open->output += blank;
            pending.clear();
            open->output += line.substr(4) + "\n";
        } else {
            open = nullptr;
        }
    }
}

std::vector<Example> ReadmeExamples() {
    std::vector<Example> examples;
    for (const Page& page : kPages) AddExamples(page, examples);
    return examples;
}

TEST(ReadmeExamples, EachRunsAndPrintsWhatTheReadmeQuotes) {
    const std::vector<Example> examples = ReadmeExamples();
    ASSERT_GE(examples.size(), 5u) << "no examples found in the documentation";
    const fs::path scratch = fs::temp_directory_path() / ("zembrol-readme-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string bin = fs::path(ZEMBROL_EXE).parent_path().string();
    for (const Example& example : examples) {
        const ProcessResult r = RunProcess(
            {"/bin/sh", "-c", "cd \"$0\" && PATH=\"$1:$PATH\" && " + example.command, scratch.string(), bin});
        EXPECT_EQ(r.exitCode, 0) << example.page << ":" << example.line << ": " << example.command << "\n"
                                 << r.err;
        // The demo prints lines ending in blanks, which the README leaves out.
        std::string printed;
        for (std::string line : Lines(r.out)) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            printed += line + "\n";
        }
        EXPECT_EQ(printed, example.output) << example.page << ":" << example.line << ": " << example.command;
    }
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace zembrol::testing
