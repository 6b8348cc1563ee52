#pragma once
/// The caption prefix both editors put before their dialog's own caption: "Owner.Name - ".
/// A component without an owner shows its own name alone ("Name - "), and one without a name either
/// shows the dialog's caption alone.
#include <string>

#include "platform/Component.hpp"

namespace zembrol::design {

inline std::string EditorCaptionPrefix(const platform::TComponent& component) {
    if (component.Owner() != nullptr) return component.Owner()->Name() + "." + component.Name() + " - ";
    if (!component.Name().empty()) return component.Name() + " - ";
    return {};
}

}  // namespace zembrol::design
