#pragma once
/// The title line of a picture: a component's class and its stored settings, read from the class's
/// published property table, so a picture always says what made it.
#include <string>

#include "platform/Component.hpp"
#include "platform/Properties.hpp"

namespace zembrol::plot {

/// "TLowPassFilter: Mode mdSubtractionNoise, BandWidth 0.1, ..." — every writable property but Name
/// and the events, in published order, each value as a form file writes it.
std::string SettingsLine(const platform::TComponent& component, const platform::ClassInfo& info);

}  // namespace zembrol::plot
