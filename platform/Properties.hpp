#pragma once
/// Published properties: one table per class, read by the form files, the designer and the command
/// line. A class lists its properties once, in published order, behind those of its base (for every
/// component, TComponent's `Name`):
///
///     const ClassInfo& TLowPassFilter::Info() {
///         static const ClassInfo info = ClassInfo::Of<TLowPassFilter>("TLowPassFilter")
///             .Property("Mode", &TLowPassFilter::Mode, &TLowPassFilter::SetMode, kModeNames)
///             .ReadOnly("HostHarmonicCount", &TLowPassFilter::HostHarmonicCount)
///             .Property("BandWidth", &TLowPassFilter::BandWidth, &TLowPassFilter::SetBandWidth)
///             .Event("OnStepExecute", &TLowPassFilter::OnStepExecute, &TLowPassFilter::SetOnStepExecute);
///         return info;
///     }
///
/// The type of a property follows from its reader: bool is Boolean, other integers are Integer,
/// floating point is Double, an enumeration is Enumeration (its member names given in order of value,
/// from 0), std::string is String, std::vector<std::string> is Strings, a TEvent is Event. Writes go
/// through the class's setter, so a value read from a form is clamped exactly as one set in code.
/// Read-only properties are published for reading and never stored.
///
/// Values travel as FormValue, as a form file holds them: Integer as an integer (or the symbol of one
/// of its named constants), Double as a number
/// (an integer is taken too), Boolean and Enumeration as a symbol (`True`, `mdLowPassFilter`), String
/// as a string, Strings as a string list, Event as the symbol of its handler's name.
///
/// Events are stored by handler name (TEvent::HandlerName). A read event names a handler that must be
/// found in the HandlerTable the caller supplies (a form class binds `OnClick = ApplyClick` so).
/// Reading an unassigned event, or one set in code without a name, gives the empty symbol: such an
/// event is not stored.
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "Component.hpp"
#include "Events.hpp"
#include "FormText.hpp"

namespace zembrol::platform {

enum class PropertyType { Integer, Double, Boolean, Enumeration, String, Strings, Event };

/// A name that an Integer property takes in place of its value (`clBtnFace` for a colour).
struct IntegerConstant {
    std::string name;
    std::int64_t value;
};

/// A value that a property cannot take; the message names the property and what it expects.
class EPropertyError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Event handlers by name, as a form class publishes them for its form description.
///
///     HandlerTable handlers;
///     handlers.Add("ApplyClick", this, &TDvLpfEditDlg::ApplyClick);
class HandlerTable {
public:
    template <typename T, typename U, typename... Args>
    HandlerTable& Add(std::string name, T* object, void (U::*method)(TObject*, Args...)) {
        static_assert(std::is_base_of_v<U, T>, "the method must belong to the object's class");
        TEvent<Args...> event(static_cast<U*>(object), method, name);
        FHandlers.insert_or_assign(std::move(name), std::any(std::move(event)));
        return *this;
    }

    bool Contains(std::string_view name) const { return FHandlers.find(name) != FHandlers.end(); }
    /// The handler bound to the event type TEvent<Args...>; nullptr when absent or of another type.
    template <typename... Args>
    const TEvent<Args...>* Find(std::string_view name) const {
        auto it = FHandlers.find(name);
        return it == FHandlers.end() ? nullptr : std::any_cast<TEvent<Args...>>(&it->second);
    }

private:
    std::map<std::string, std::any, std::less<>> FHandlers;
};

class PropertyInfo {
public:
    const std::string& Name() const { return FName; }
    PropertyType Type() const { return FType; }
    bool IsReadOnly() const { return !FWrite; }
    /// Member names of an Enumeration, in order of value from 0; empty for other types.
    const std::vector<std::string>& EnumNames() const { return FEnumNames; }
    /// Names an Integer takes in place of their values; empty for most.
    const std::vector<IntegerConstant>& Constants() const { return FConstants; }
    /// "an integer", "True or False", "one of mdRecursive, mdMovingaverage", ...: for messages and help.
    std::string Expected() const;

    /// The value as a form stores it. Throws std::invalid_argument when `component` is not of the class.
    FormValue Get(const TComponent& component) const;
    /// Empty when Set would take `value`; otherwise the message Set would throw.
    std::string Check(const FormValue& value, const HandlerTable* handlers) const;
    /// Writes through the setter. Throws EPropertyError for a read-only property or a value it cannot
    /// take (wrong type, an integer outside the setter's range, unknown member or handler);
    /// std::invalid_argument when `component` is not of the class.
    void Set(TComponent& component, const FormValue& value, const HandlerTable* handlers = nullptr) const;

private:
    friend class ClassInfo;
    using Reader = std::function<FormValue(const TComponent&)>;
    using Writer = std::function<void(TComponent&, const FormValue&, const HandlerTable*)>;
    using HandlerCheck = std::function<bool(const HandlerTable&, std::string_view)>;

    std::string FName;
    PropertyType FType = PropertyType::Integer;
    std::vector<std::string> FEnumNames;
    std::vector<IntegerConstant> FConstants;
    std::int64_t FMin = 0, FMax = 0;  // range of an Integer's setter argument
    Reader FRead;
    Writer FWrite;              // empty for read-only
    HandlerCheck FHandlerFits;  // Event: whether the table holds a handler of the event's type
};

/// The published face of one class: its name, its properties, and how to create one.
class ClassInfo {
public:
    /// Starts the table of T behind the properties of TComponent (`Name`).
    template <typename T>
    static ClassInfo Of(std::string className);
    /// Starts the table of T behind those of its published base class.
    template <typename T>
    static ClassInfo Of(std::string className, const ClassInfo& base);

    const std::string& ClassName() const { return FClassName; }
    const std::vector<PropertyInfo>& Properties() const { return FProperties; }
    const PropertyInfo* Find(std::string_view name) const;  // nullptr when the class has no such property
    /// Whether `component` is an instance of the class (or of a class derived from it).
    bool IsInstance(const TComponent& component) const { return FIsInstance(component); }
    /// The class itself, for the class registry.
    std::type_index Type() const { return FType; }
    /// A new instance owned by `owner`; nullptr for a class that cannot be created (abstract).
    TComponent* Create(TComponent* owner) const { return FCreate ? FCreate(owner) : nullptr; }
    bool CanCreate() const { return static_cast<bool>(FCreate); }

    //==== building the table ====================================================
    template <typename T, typename R, typename U, typename V>
    ClassInfo& Property(std::string name, R (T::*reader)() const, void (U::*setter)(V),
                        std::vector<std::string> enumNames = {});
    /// An Integer property that also takes the names of `constants`; a value that has a name is
    /// stored by its name.
    template <typename T, typename R, typename U, typename V>
    ClassInfo& Property(std::string name, R (T::*reader)() const, void (U::*setter)(V),
                        std::vector<IntegerConstant> constants);
    template <typename T, typename R>
    ClassInfo& ReadOnly(std::string name, R (T::*reader)() const, std::vector<std::string> enumNames = {});
    template <typename T, typename U, typename... Args>
    ClassInfo& Event(std::string name, const TEvent<Args...>& (T::*reader)() const,
                     void (U::*setter)(TEvent<Args...>));

private:
    friend const ClassInfo& ComponentInfo();
    ClassInfo(std::string className, std::type_index type) : FClassName(std::move(className)), FType(type) {}
    ClassInfo& Add(PropertyInfo property);

    template <typename T, typename R>
    static PropertyInfo Readable(std::string name, R (T::*reader)() const,
                                 std::vector<std::string> enumNames);

    std::string FClassName;
    std::type_index FType;
    std::vector<PropertyInfo> FProperties;
    std::function<bool(const TComponent&)> FIsInstance;
    std::function<TComponent*(TComponent*)> FCreate;
};

/// TComponent's own table: `Name`.
const ClassInfo& ComponentInfo();

}  // namespace zembrol::platform

#include "Properties.ipp"  // the templates above
