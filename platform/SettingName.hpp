#pragma once
#include <string_view>

namespace zembrol::platform {

/// A value of an enumerated setting of a component and the lower-case name its front ends (the
/// command line, the Python module) give it: the components' settings tables are made of these.
template <typename Enum>
struct TSettingName {
    std::string_view name;
    Enum value;
};

}  // namespace zembrol::platform
