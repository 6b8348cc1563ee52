/*
 * A linear scan of the caller's table returns the first entry whose kind and name both match,
 * whatever its language, or nullptr.
 */
#include "platform/designintf/Package.hpp"

#include "platform/Component.hpp"

namespace zembrol::platform {

const ZembrolResource* FindResource(const ZembrolResource* table, int count, std::string_view type,
                                    std::string_view name) {
    for (int i = 0; i < count; ++i)
        if (SameText(table[i].type, type) && SameText(table[i].name, name)) return &table[i];
    return nullptr;
}

}  // namespace zembrol::platform
