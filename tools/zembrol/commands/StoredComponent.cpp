#include "tools/zembrol/commands/StoredComponent.hpp"

#include <cstdio>

#include "kalman/KalmanFiltering.hpp"
#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::cli {

void AddStoredComponentOptions(CLI::App& app, StoredComponentOptions& o) {
    CLI::Option* form = app.add_option("--form", o.form,
                                       "Take the settings from a component stored in this form file; options "
                                       "given as well override them")
                            ->option_text("FILE");
    app.add_option("--component", o.component,
                   "The component of the form to use (default: its only one of the class)")
        ->option_text("NAME")
        ->needs(form);
}

const platform::ClassRegistry& ZembrolClasses() {
    static const platform::ClassRegistry classes = [] {
        platform::ClassRegistry c;
        c.Register(platform::TDataModule::Info())
            .Register(spectral::TLowPassFilter::Info())
            .Register(kalman::TKalmanFiltering::Info());
        return c;
    }();
    return classes;
}

StoredComponent::StoredComponent(const StoredComponentOptions& o, const platform::ClassInfo& info)
    : FInfo(info) {
    if (!o.Given()) return;
    platform::FormBinding binding;
    binding.skipEvents = true;
    FForm = platform::LoadForm(o.form, ZembrolClasses(), binding);
    try {
        FComponent =
            &platform::FindStoredComponent(*FForm, ZembrolClasses(), info, o.component, "--component");
    } catch (const std::invalid_argument& e) {
        throw platform::EFormError(o.form, 0, e.what());
    }
}

StoredComponent::~StoredComponent() = default;

std::unique_ptr<StoredComponent> LoadStoredComponent(const StoredComponentOptions& o,
                                                     const platform::ClassInfo& info, const char* who) {
    try {
        return std::make_unique<StoredComponent>(o, info);
    } catch (const platform::EFormError& e) {
        std::fprintf(stderr, "%s: %s\n", who, e.what());
        return nullptr;
    }
}

void StoredComponent::ApplyTo(platform::TComponent& target) const {
    if (FComponent == nullptr) return;
    const std::lock_guard lock(FMutex);
    platform::AssignProperties(FInfo, *FComponent, target);
}

}  // namespace zembrol::cli
