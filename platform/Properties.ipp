#pragma once
// The templates of Properties.hpp: how a member function pair becomes a property.
#include "Properties.hpp"

namespace zembrol::platform {

namespace detail {

template <typename T>
const T& As(const TComponent& component, const std::string& property) {
    const T* object = dynamic_cast<const T*>(&component);
    if (object == nullptr)
        throw std::invalid_argument("property '" + property + "' read from a component of another class");
    return *object;
}

template <typename T>
T& As(TComponent& component, const std::string& property) {
    T* object = dynamic_cast<T*>(&component);
    if (object == nullptr)
        throw std::invalid_argument("property '" + property + "' written to a component of another class");
    return *object;
}

template <typename V>
constexpr PropertyType TypeOf() {
    if constexpr (std::is_same_v<V, bool>)
        return PropertyType::Boolean;
    else if constexpr (std::is_enum_v<V>)
        return PropertyType::Enumeration;
    else if constexpr (std::is_integral_v<V>)
        return PropertyType::Integer;
    else if constexpr (std::is_floating_point_v<V>)
        return PropertyType::Double;
    else if constexpr (std::is_same_v<V, std::string>)
        return PropertyType::String;
    else if constexpr (std::is_same_v<V, std::vector<std::string>>)
        return PropertyType::Strings;
    else
        static_assert(sizeof(V) == 0, "no published property type for this C++ type");
}

// The stored form of a value: see Properties.hpp.
template <typename V>
FormValue ToForm(const V& value, const std::vector<std::string>& enumNames) {
    if constexpr (std::is_same_v<V, bool>) {
        return FormSymbol{value ? "True" : "False"};
    } else if constexpr (std::is_enum_v<V>) {
        auto ordinal = static_cast<std::int64_t>(value);
        // Only a cast can make a value outside the members; it is shown as its number.
        if (ordinal >= 0 && ordinal < static_cast<std::int64_t>(enumNames.size()))
            return FormSymbol{enumNames[static_cast<std::size_t>(ordinal)]};
        return ordinal;
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        return value;
    } else {
        return FormList{value};
    }
}

// `value` has passed PropertyInfo::Check.
template <typename V>
V FromForm(const FormValue& value, const std::vector<std::string>& enumNames) {
    if constexpr (std::is_same_v<V, bool>) {
        return std::get<FormSymbol>(value).name == "True";
    } else if constexpr (std::is_enum_v<V>) {
        const std::string& name = std::get<FormSymbol>(value).name;
        std::size_t i = 0;
        while (enumNames[i] != name) ++i;
        return static_cast<V>(i);
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<V>(std::get<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<V>) {
        if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<V>(*i);
        return static_cast<V>(std::get<double>(value));
    } else if constexpr (std::is_same_v<V, std::string>) {
        return std::get<std::string>(value);
    } else {
        return std::get<FormList>(value).items;
    }
}

}  // namespace detail

template <typename T>
ClassInfo ClassInfo::Of(std::string className) {
    return Of<T>(std::move(className), ComponentInfo());
}

template <typename T>
ClassInfo ClassInfo::Of(std::string className, const ClassInfo& base) {
    static_assert(std::is_base_of_v<TComponent, T>, "published classes derive from TComponent");
    ClassInfo info(std::move(className), std::type_index(typeid(T)));
    info.FProperties = base.FProperties;
    info.FIsInstance = [](const TComponent& c) {
        if constexpr (std::is_same_v<T, TComponent>)
            return true;
        else
            return dynamic_cast<const T*>(&c) != nullptr;
    };
    if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, TComponent*>)
        info.FCreate = [](TComponent* owner) -> TComponent* { return new T(owner); };
    return info;
}

template <typename T, typename R>
PropertyInfo ClassInfo::Readable(std::string name, R (T::*reader)() const,
                                 std::vector<std::string> enumNames) {
    using V = std::remove_cvref_t<R>;
    PropertyInfo p;
    p.FName = std::move(name);
    p.FType = detail::TypeOf<V>();
    if constexpr (std::is_enum_v<V>) {
        if (enumNames.empty())
            throw std::logic_error("enumeration property '" + p.FName + "' without member names");
    }
    p.FEnumNames = std::move(enumNames);
    p.FRead = [reader, property = p.FName, names = p.FEnumNames](const TComponent& c) {
        return detail::ToForm<V>((detail::As<T>(c, property).*reader)(), names);
    };
    return p;
}

template <typename T, typename R, typename U, typename V>
ClassInfo& ClassInfo::Property(std::string name, R (T::*reader)() const, void (U::*setter)(V),
                               std::vector<std::string> enumNames) {
    using Value = std::remove_cvref_t<R>;
    static_assert(std::is_same_v<Value, std::remove_cvref_t<V>>, "reader and setter must share the type");
    PropertyInfo p = Readable(std::move(name), reader, std::move(enumNames));
    if constexpr (detail::TypeOf<Value>() == PropertyType::Integer) {
        p.FMin = static_cast<std::int64_t>(std::numeric_limits<Value>::min());
        p.FMax = std::numeric_limits<Value>::max() > std::numeric_limits<std::int64_t>::max()
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(std::numeric_limits<Value>::max());
    }
    p.FWrite = [setter, property = p.FName, names = p.FEnumNames](TComponent& c, const FormValue& v,
                                                                  const HandlerTable*) {
        (detail::As<U>(c, property).*setter)(detail::FromForm<Value>(v, names));
    };
    return Add(std::move(p));
}

template <typename T, typename R, typename U, typename V>
ClassInfo& ClassInfo::Property(std::string name, R (T::*reader)() const, void (U::*setter)(V),
                               std::vector<IntegerConstant> constants) {
    using Value = std::remove_cvref_t<R>;
    static_assert(detail::TypeOf<Value>() == PropertyType::Integer,
                  "named constants are for Integer properties");
    Property(std::move(name), reader, setter);
    PropertyInfo& p = FProperties.back();
    p.FConstants = std::move(constants);
    p.FRead = [reader, property = p.FName, constants = p.FConstants](const TComponent& c) -> FormValue {
        const auto value = static_cast<std::int64_t>((detail::As<T>(c, property).*reader)());
        for (const IntegerConstant& constant : constants)
            if (constant.value == value) return FormSymbol{constant.name};
        return value;
    };
    p.FWrite = [setter, property = p.FName, constants = p.FConstants](TComponent& c, const FormValue& v,
                                                                      const HandlerTable*) {
        std::int64_t value = 0;
        if (const auto* symbol = std::get_if<FormSymbol>(&v)) {
            for (const IntegerConstant& constant : constants)
                if (constant.name == symbol->name) value = constant.value;
        } else {
            value = std::get<std::int64_t>(v);
        }
        (detail::As<U>(c, property).*setter)(static_cast<Value>(value));
    };
    return *this;
}

template <typename T, typename R>
ClassInfo& ClassInfo::ReadOnly(std::string name, R (T::*reader)() const, std::vector<std::string> enumNames) {
    return Add(Readable(std::move(name), reader, std::move(enumNames)));
}

template <typename T, typename U, typename... Args>
ClassInfo& ClassInfo::Event(std::string name, const TEvent<Args...>& (T::*reader)() const,
                            void (U::*setter)(TEvent<Args...>)) {
    PropertyInfo p;
    p.FName = std::move(name);
    p.FType = PropertyType::Event;
    p.FRead = [reader, property = p.FName](const TComponent& c) -> FormValue {
        const TEvent<Args...>& event = (detail::As<T>(c, property).*reader)();
        return FormSymbol{event.Assigned() ? event.HandlerName() : std::string()};
    };
    p.FHandlerFits = [](const HandlerTable& table, std::string_view handler) {
        return table.Find<Args...>(handler) != nullptr;
    };
    p.FWrite = [setter, property = p.FName](TComponent& c, const FormValue& v, const HandlerTable* handlers) {
        const std::string& handler = std::get<FormSymbol>(v).name;
        (detail::As<U>(c, property).*setter)(handler.empty() ? TEvent<Args...>()
                                                             : *handlers->Find<Args...>(handler));
    };
    return Add(std::move(p));
}

}  // namespace zembrol::platform
