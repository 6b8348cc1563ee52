#pragma once
/// The classes a form may name: found by class name to create a component, and by a component's
/// own class to write it.
///
///     ClassRegistry classes;
///     classes.Register(TLowPassFilter::Info()).Register(TKalmanFiltering::Info());
///     TComponent* filter = classes.Create("TLowPassFilter", &form);   // the form destroys it
///
/// Classes() is the process-wide registry that the package's Register procedures fill; a program or
/// test may as well keep registries of its own.
#include <map>
#include <string>
#include <string_view>
#include <typeindex>

#include "Properties.hpp"

namespace zembrol::platform {

class ClassRegistry {
public:
    /// Adds a class; the table must outlive the registry (ClassInfo tables are function statics).
    /// Registering the same table again does nothing; another class of the same name or C++ type
    /// throws std::logic_error.
    ClassRegistry& Register(const ClassInfo& info);

    const ClassInfo* Find(std::string_view className) const;  // nullptr when not registered
    /// The table of the component's own class (its dynamic type); nullptr when not registered.
    const ClassInfo* ClassOf(const TComponent& component) const;
    /// A new component of the class owned by `owner`; nullptr for an unknown or abstract class.
    TComponent* Create(std::string_view className, TComponent* owner) const;

private:
    std::map<std::string, const ClassInfo*, std::less<>> FByName;
    std::map<std::type_index, const ClassInfo*> FByType;
};

ClassRegistry& Classes();

}  // namespace zembrol::platform
