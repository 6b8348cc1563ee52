#pragma once
/// The values of the command line's options, read as the data are: a number is what a data line may
/// hold (ParseSampleLine: "0.25", "+1e-3", but not "0x1"), a whole number is such a number without a
/// fraction, an enumeration one of its documented lower-case names and nothing else. A value out of
/// its range is refused with the range spelled out: `--teach: expected a whole number from 0 to
/// 2147483647, found "-5"`. Each option may be given once; the target is set only when it is given,
/// so a property left out keeps the value the component already has (stored or constructed).
#include <CLI/CLI.hpp>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SettingName.hpp"

namespace zembrol::cli {

template <typename Enum>
using NameTable = std::vector<std::pair<std::string, Enum>>;

/// The names of a component's settings table (spectral/LowPassSettings.hpp) as options read them.
template <typename Enum, std::size_t N>
NameTable<Enum> NamesOf(const std::array<platform::TSettingName<Enum>, N>& table) {
    NameTable<Enum> names;
    for (const auto& [name, value] : table) names.emplace_back(std::string(name), value);
    return names;
}

/// The message for a text that is no number from `low` to `high`, or "" for one that is.
std::string CheckNumber(const std::string& text, double low, double high);
/// The message for a text that is no whole number from `low` to `high`, or "" for one that is.
std::string CheckWholeNumber(const std::string& text, int low, int high);
/// The message for a text that is none of `names` ("expected none, lowpass or noise, found ..."), or "".
std::string CheckName(const std::string& text, const std::vector<std::string>& names);
/// The value of a text that its check accepted.
double NumberValue(const std::string& text);

/// `--name X` with X a number from `low` to `high`.
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, std::optional<double>& target,
                             double low, double high, const std::string& description,
                             const std::string& defaultText);

/// `--name N` with N a whole number from `low` to `high`; Target is int or std::optional<int>.
template <typename Target>
CLI::Option* AddWholeNumberOption(CLI::App& app, const std::string& name, Target& target, int low, int high,
                                  const std::string& description, const std::string& defaultText) {
    CLI::Option* option = app.add_option_function<std::string>(
        name, [&target](const std::string& text) { target = static_cast<int>(NumberValue(text)); },
        description);
    option->check(
        CLI::Validator([low, high](std::string& text) { return CheckWholeNumber(text, low, high); }, ""));
    option->option_text(std::to_string(low) + ".." + std::to_string(high) + " (" + defaultText + ")");
    return option;
}

/// `--name WORD` with WORD one of the names of `table`; the help shows the name of `defaultValue`.
template <typename Enum>
CLI::Option* AddNameOption(CLI::App& app, const std::string& name, std::optional<Enum>& target,
                           const NameTable<Enum>& table, Enum defaultValue, const std::string& description) {
    std::vector<std::string> names;
    std::string shown, defaultName;
    for (const auto& [word, value] : table) {
        names.push_back(word);
        shown += (shown.empty() ? "" : "|") + word;
        if (value == defaultValue) defaultName = word;
    }
    CLI::Option* option = app.add_option_function<std::string>(
        name,
        [&target, table](const std::string& text) {
            for (const auto& [word, value] : table)
                if (word == text) target = value;
        },
        description);
    option->check(CLI::Validator([names](std::string& text) { return CheckName(text, names); }, ""));
    option->option_text(shown + " (" + defaultName + ")");
    return option;
}

/// A pair of flags `--on` / `--off` for one setting; giving either twice, or both, is an error.
void AddSwitchOptions(CLI::App& app, const std::string& on, const std::string& off,
                      std::optional<bool>& target, const std::string& onDescription,
                      const std::string& offDescription);

}  // namespace zembrol::cli
