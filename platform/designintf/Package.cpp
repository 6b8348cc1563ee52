#include "platform/designintf/Package.hpp"

namespace zembrol::platform {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

const ZembrolResource* FindResource(const ZembrolResource* table, int count, std::string_view type,
                                    std::string_view name) {
    for (int i = 0; i < count; ++i)
        if (SameText(table[i].type, type) && SameText(table[i].name, name)) return &table[i];
    return nullptr;
}

}  // namespace zembrol::platform
