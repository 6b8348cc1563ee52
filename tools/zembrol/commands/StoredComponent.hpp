#pragma once
/// `--form FILE [--component NAME]` for the commands that run a component: every setting comes from
/// the component stored in the form, and an option given as well overrides it.
///
///     StoredComponent stored(o.stored, TLowPassFilter::Info());   // loads the form once
///     stored.ApplyTo(*filter);                                    // its settings, through the setters
///     if (o.mode) filter->SetMode(*o.mode);                       // then what the user typed
///
/// Without --component the form must hold exactly one component of the class. The stored events name
/// handlers of an application; the command line has none, so they are checked and left unbound.
#include <CLI/CLI.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ClassRegistry.hpp"
#include "platform/Component.hpp"
#include "platform/FormText.hpp"
#include "platform/Properties.hpp"

namespace zembrol::cli {

struct StoredComponentOptions {
    std::string form;                      // empty: no form
    std::optional<std::string> component;  // none: the form's only component of the class

    bool Given() const { return !form.empty(); }
};

/// Adds --form and --component to a subcommand.
void AddStoredComponentOptions(CLI::App& app, StoredComponentOptions& options);

/// The classes a form of the command line may name: TDataModule, TLowPassFilter, TKalmanFiltering.
const platform::ClassRegistry& ZembrolClasses();

class StoredComponent {
public:
    /// Loads the form when one is given. Throws platform::EFormError ("FILE:LINE: ...") for a form
    /// that cannot be read and for a missing, ambiguous or mistyped component.
    StoredComponent(const StoredComponentOptions& options, const platform::ClassInfo& info);
    ~StoredComponent();
    StoredComponent(const StoredComponent&) = delete;
    StoredComponent& operator=(const StoredComponent&) = delete;

    /// The stored component, or nullptr without a form.
    const platform::TComponent* Component() const { return FComponent; }
    /// Copies every stored setting onto `target` (of the same class) through its setters; without a
    /// form it does nothing. Any thread may call it: the stored component is read by one at a time.
    void ApplyTo(platform::TComponent& target) const;

private:
    const platform::ClassInfo& FInfo;
    std::unique_ptr<platform::TComponent> FForm;
    const platform::TComponent* FComponent = nullptr;
    mutable std::mutex FMutex;
};

/// The stored component for the command `who`, or nullptr after the form's problem has been printed
/// as "WHO: FILE:LINE: ..." on stderr (a usage error: the caller returns kExitUsage).
std::unique_ptr<StoredComponent> LoadStoredComponent(const StoredComponentOptions& options,
                                                     const platform::ClassInfo& info, const char* who);

}  // namespace zembrol::cli
