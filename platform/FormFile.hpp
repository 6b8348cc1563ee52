#pragma once
/// Form files: a root component (a form, a data module) and the components it owns, with their
/// published properties, in the text of FormText.hpp.
///
///     ClassRegistry classes;
///     classes.Register(TDataModule::Info()).Register(TLowPassFilter::Info());
///     std::unique_ptr<TComponent> form = LoadForm("settings.zfm", classes);   // owns its components
///     auto* filter = dynamic_cast<TLowPassFilter*>(form->FindComponent("LowPassFilter1"));
///     SaveForm("settings.zfm", *form, classes);
///
/// Writing: the root, then each component it owns in order, each with every writable property in
/// published order, one per line; `Name` stands in the `object Name: TClass` line. Events are written
/// by handler name; unassigned events, and events set in code without a name, are left out.
/// Read-only properties are never written. The output depends on nothing but the components.
///
/// Reading: every object is checked before anything is built (class registered and creatable, name
/// unique among the components of the form, each property published, writable and given a value of
/// its type, each event's handler found), so a bad file creates nothing. Then the root and its
/// components are created through the class registry and every property is set through its writer,
/// so the setters' clamping applies; properties a file leaves out keep their construction values.
/// The events are bound last, once every other property of every object is set, so that no handler
/// runs while the form is being read (a setter that fires an event finds it still unbound).
/// Nested objects are owned by the root as well; the nesting is handed to FormBinding::placeChild
/// (a form's controls take it as their parent).
///
/// Every error is an EFormError "FILE:LINE: message" (line 0 for the file as a whole: cannot open,
/// cannot write, too large). Saving writes a temporary file in the same directory and renames it over
/// the old one, so a failed save leaves the previous file as it was.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClassRegistry.hpp"
#include "Component.hpp"
#include "FormText.hpp"
#include "Properties.hpp"

namespace zembrol::platform {

/// Largest form file LoadForm reads, in bytes.
inline constexpr std::size_t MaxFormFileSize = 16 * 1024 * 1024;

/// Where a designer shows a component that has no place of its own on the form (a non-visual one).
/// It is stored with the component as two integer lines, `Left` and `Top`, behind its properties,
/// for classes that publish no property of those names. Every reader takes those lines (a program
/// runs a form saved by a designer); only a reader that asks for them sees them.
struct DesignPosition {
    int left = 0;
    int top = 0;
    bool operator==(const DesignPosition&) const = default;
};
/// A designer's record of the positions it keeps: the component's, or nullopt for none.
using DesignPositionOf = std::function<std::optional<DesignPosition>(const TComponent& component)>;

/// What a form brings to the reader beyond its classes.
struct FormBinding {
    /// The form class's event handlers. Without a table, a file that names a handler is refused
    /// ("this form has no handlers") unless skipEvents is set.
    const HandlerTable* handlers = nullptr;
    /// Event values are checked to be handler names and then left unbound: for programs that run a
    /// form's settings without its code (the command line).
    bool skipEvents = false;
    /// Called for each object nested in another, right after it is created and before its properties
    /// are set; `container` is the component of the enclosing object.
    std::function<void(TComponent& child, TComponent& container)> placeChild = nullptr;
    /// Whether an object of class `container` may hold a nested one of class `child`; checked with
    /// the rest of the file, before anything is built. Without it any object may hold any other.
    std::function<bool(const ClassInfo& container, const ClassInfo& child)> canHold = nullptr;
    /// Called for each component stored with a design position, after its properties are set (a
    /// missing `Left` or `Top` reads 0). Without it the position is checked and dropped.
    std::function<void(TComponent& component, DesignPosition position)> designPosition = nullptr;
};

//==== writing =====================================================================
/// The tree that WriteForm writes. Throws std::invalid_argument for a component whose class is not
/// registered or whose name is no identifier. `positions` adds the design positions of the root's
/// components (see DesignPosition).
FormObject DescribeForm(const TComponent& root, const ClassRegistry& classes,
                        const DesignPositionOf& positions = nullptr);
std::string WriteForm(const TComponent& root, const ClassRegistry& classes,
                      const DesignPositionOf& positions = nullptr);
void SaveForm(const std::string& fileName, const TComponent& root, const ClassRegistry& classes,
              const DesignPositionOf& positions = nullptr);
/// Writes a finished form text as SaveForm does: a temporary file beside the target, renamed over it.
/// A symbolic link is followed, as editors do: the file it names is replaced and the link stays.
void SaveFormFile(const std::string& fileName, std::string_view text);
/// Writes a new form file, whole or not at all, but never over an existing one: false, with nothing
/// changed, when `fileName` exists (a symbolic link too), also when another process creates it
/// between the check and the write.
bool SaveNewFormFile(const std::string& fileName, std::string_view text);

//==== reading =====================================================================
/// Builds a new root (owner nullptr: the caller owns it) and its components.
std::unique_ptr<TComponent> ReadForm(std::string_view text, const std::string& fileName,
                                     const ClassRegistry& classes, const FormBinding& binding = {});
std::unique_ptr<TComponent> LoadForm(const std::string& fileName, const ClassRegistry& classes,
                                     const FormBinding& binding = {});
/// The text of a form file, for readers of their own; the errors of LoadForm (cannot open, too large).
std::string ReadFormFile(const std::string& fileName);
/// Reads a form description into an existing root of the file's class (a form class reading its
/// own description in its constructor): sets the root's name and properties and creates the
/// components. A bad text changes nothing. Should a setter throw all the same (out of memory), the
/// components created are deleted again; the root keeps its new name and the properties set before.
void ReadFormInto(TComponent& root, std::string_view text, const std::string& fileName,
                  const ClassRegistry& classes, const FormBinding& binding = {});

//==== using stored settings =======================================================
/// The component of `info`'s class among the root's that a user names, for programs that run a
/// stored component's settings (the command line's --component, Python's from_form). Names are
/// compared without regard to case. Without a name (nullopt) the root must hold exactly one
/// component of the class. Throws std::invalid_argument with a message that lists what the form
/// holds: for a name no component has, for "" and the root's own name, for a component of another
/// class, and for none or several of the class when no name is given (`chooseWith` names the way
/// to choose one: "--component", "component=").
const TComponent& FindStoredComponent(const TComponent& root, const ClassRegistry& classes,
                                      const ClassInfo& info, const std::optional<std::string>& name,
                                      std::string_view chooseWith);

/// Copies every writable property but Name and the events from `from` to `to`, both of `info`'s
/// class, through the setters: a stored component configures a live one.
void AssignProperties(const ClassInfo& info, const TComponent& from, TComponent& to);

}  // namespace zembrol::platform
