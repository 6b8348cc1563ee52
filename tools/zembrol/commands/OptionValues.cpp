#include "tools/zembrol/commands/OptionValues.hpp"

#include <cmath>

#include "series/SeriesInput.hpp"
#include "tools/zembrol/io/NumberFormat.hpp"

namespace zembrol::cli {

namespace {

// The whole text as a data line would be read, or nullopt.
std::optional<double> ReadNumber(const std::string& text) {
    double value = 0.0;
    if (ParseSampleLine(text, value) != LineKind::Sample) return std::nullopt;
    return value;
}

std::string Found(const std::string& text) {
    return ", found " + QuoteText(text);
}

}  // namespace

std::string CheckNumber(const std::string& text, double low, double high) {
    const std::optional<double> value = ReadNumber(text);
    if (value && *value >= low && *value <= high) return {};
    return "expected a number from " + FormatNumber(low) + " to " + FormatNumber(high) + Found(text);
}

std::string CheckWholeNumber(const std::string& text, int low, int high) {
    const std::optional<double> value = ReadNumber(text);
    if (value && *value >= low && *value <= high && std::trunc(*value) == *value) return {};
    return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
           Found(text);
}

std::string CheckName(const std::string& text, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name == text) return {};
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i)
        expected += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return "expected " + expected + Found(text);
}

double NumberValue(const std::string& text) {
    return ReadNumber(text).value_or(0.0);
}

CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, std::optional<double>& target,
                             double low, double high, const std::string& description,
                             const std::string& defaultText) {
    CLI::Option* option = app.add_option_function<std::string>(
        name, [&target](const std::string& text) { target = NumberValue(text); }, description);
    option->check(
        CLI::Validator([low, high](std::string& text) { return CheckNumber(text, low, high); }, ""));
    option->option_text(FormatNumber(low) + ".." + FormatNumber(high) + " (" + defaultText + ")");
    return option;
}

void AddSwitchOptions(CLI::App& app, const std::string& on, const std::string& off,
                      std::optional<bool>& target, const std::string& onDescription,
                      const std::string& offDescription) {
    CLI::Option* yes = app.add_flag_function(
        on, [&target](std::int64_t) { target = true; }, onDescription);
    CLI::Option* no = app.add_flag_function(
        off, [&target](std::int64_t) { target = false; }, offDescription);
    for (CLI::Option* flag : {yes, no}) {
        flag->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        flag->disable_flag_override();  // no "--overshoot=false": the other flag says that
        flag->option_text(" ");         // not the "Excludes: ..." that CLI11 would print
    }
    yes->excludes(no);
    no->excludes(yes);
}

}  // namespace zembrol::cli
