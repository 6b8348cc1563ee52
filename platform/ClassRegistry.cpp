/*
 * Keeps two indexes over the same ClassInfo tables, by class name and by C++ type, so that a
 * component can be created from a name and traced back to its table. Register fills both together;
 * they hold pointers, not copies.
 */
#include "platform/ClassRegistry.hpp"

#include <stdexcept>
#include <typeinfo>

namespace zembrol::platform {

ClassRegistry& ClassRegistry::Register(const ClassInfo& info) {
    auto byName = FByName.find(info.ClassName());
    auto byType = FByType.find(info.Type());
    if (byName != FByName.end() && byName->second == &info) return *this;
    if (byName != FByName.end()) throw std::logic_error("class '" + info.ClassName() + "' registered twice");
    if (byType != FByType.end())
        throw std::logic_error("class '" + info.ClassName() + "' is already registered as '" +
                               byType->second->ClassName() + "'");
    // Reached only after both checks, so a refused class leaves neither index changed.
    FByName.emplace(info.ClassName(), &info);
    FByType.emplace(info.Type(), &info);
    return *this;
}

const ClassInfo* ClassRegistry::Find(std::string_view className) const {
    auto it = FByName.find(className);
    return it == FByName.end() ? nullptr : it->second;
}

const ClassInfo* ClassRegistry::ClassOf(const TComponent& component) const {
    // typeid gives the dynamic type, so an unregistered subclass is not found under its base.
    auto it = FByType.find(std::type_index(typeid(component)));
    return it == FByType.end() ? nullptr : it->second;
}

TComponent* ClassRegistry::Create(std::string_view className, TComponent* owner) const {
    const ClassInfo* info = Find(className);
    return info == nullptr ? nullptr : info->Create(owner);
}

ClassRegistry& Classes() {
    static ClassRegistry registry;
    return registry;
}

}  // namespace zembrol::platform
