/*
 * Finds an embedded form description by name and converts it to UTF-8, treating a missing one as a
 * programming error.
 */
#include "design/PackageResources.hpp"

#include <stdexcept>
#include <string>

#include "platform/forms/SysUtils.hpp"

namespace zembrol::design {

std::string FormDescriptionText(std::string_view name) {
    const ZembrolResource* resource = FindPackageResource("RCDATA", name);
    if (resource == nullptr)
        throw std::logic_error("the package has no form description " + std::string(name));
    // The length comes from the resource record, so no terminating zero is needed.
    return platform::Cp1251ToUtf8(
        std::string_view(reinterpret_cast<const char*>(resource->data), resource->size));
}

}  // namespace zembrol::design
