/*
 * Builds one line of text from a component's class name and its properties with their values, as
 * in "TFoo: A 1, B 2", leaving out events, read-only properties and Name.
 */
#include "plot/SettingsLine.hpp"

#include "platform/FormText.hpp"

namespace zembrol::plot {

std::string SettingsLine(const platform::TComponent& component, const platform::ClassInfo& info) {
    std::string line = info.ClassName() + ":";
    bool first = true;
    for (const platform::PropertyInfo& p : info.Properties()) {
        if (p.IsReadOnly() || p.Type() == platform::PropertyType::Event || p.Name() == "Name") continue;
        line += first ? " " : ", ";
        line += p.Name() + " " + platform::FormValueText(p.Get(component));
        first = false;
    }
    return line;
}

}  // namespace zembrol::plot
