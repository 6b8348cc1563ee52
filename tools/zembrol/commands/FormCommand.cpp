#include "tools/zembrol/commands/FormCommand.hpp"

#include <cstdio>
#include <map>

#include "kalman/KalmanFiltering.hpp"
#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "tools/zembrol/commands/StoredComponent.hpp"
#include "tools/zembrol/io/Output.hpp"

namespace zembrol::cli {

using namespace zembrol::platform;

namespace {

void CollectObjects(const FormObject& object, std::map<std::string, const FormObject*>& out) {
    out[object.name] = &object;
    for (const FormObject& child : object.children) CollectObjects(child, out);
}

// The file's value as the property would hold it, to tell whether the setter changed it.
FormValue AsProperty(const PropertyInfo& property, const FormValue& value) {
    if (property.Type() == PropertyType::Double)
        if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return value;
}

void ListComponent(std::string& out, const TComponent& component, const FormObject* stored, int depth) {
    const ClassInfo& info = *ZembrolClasses().ClassOf(component);
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    out += indent + component.Name() + ": " + info.ClassName() + "\n";
    for (const PropertyInfo& property : info.Properties()) {
        if (property.IsReadOnly() || property.Name() == "Name") continue;
        const FormProperty* inFile = stored != nullptr ? stored->Find(property.Name()) : nullptr;
        if (property.Type() == PropertyType::Event) {
            // The command line binds no handlers: show the names the file gives.
            if (inFile != nullptr)
                out += indent + "  " + property.Name() + " = " + FormValueText(inFile->value) + "\n";
            continue;
        }
        const FormValue value = property.Get(component);
        std::string line = indent + "  " + property.Name() + " = " + FormValueText(value);
        if (inFile == nullptr) {
            line += "  (not in the file: construction value)";
        } else {
            const FormValue given = AsProperty(property, inFile->value);
            if (FormValueText(given) != FormValueText(value))
                line += "  (the file gives " + FormValueText(inFile->value) + ")";
        }
        out += line + "\n";
    }
}

}  // namespace

std::string ShowForm(const std::string& text, const std::string& fileName) {
    FormBinding binding;
    binding.skipEvents = true;
    std::unique_ptr<TComponent> form = ReadForm(text, fileName, ZembrolClasses(), binding);
    const FormObject tree = ParseFormText(text, fileName);
    std::map<std::string, const FormObject*> objects;
    CollectObjects(tree, objects);
    std::string out;
    ListComponent(out, *form, &tree, 0);
    for (int i = 0; i < form->ComponentCount(); ++i) {
        const TComponent& c = *form->Components(i);
        ListComponent(out, c, objects[c.Name()], 1);
    }
    return out;
}

namespace {

std::unique_ptr<TComponent> NewForm() {
    auto form = std::make_unique<TDataModule>(nullptr);
    form->SetName("DataModule1");
    (new spectral::TLowPassFilter(form.get()))->SetName("LowPassFilter1");
    (new kalman::TKalmanFiltering(form.get()))->SetName("KalmanFiltering1");
    return form;
}

}  // namespace

std::string NewFormText() {
    return WriteForm(*NewForm(), ZembrolClasses());
}

CLI::App* SetupForm(CLI::App& parent, FormOptions& o) {
    CLI::App* app = parent.add_subcommand("form", "Form files: the components' settings stored as text");
    app->require_subcommand(1);
    app->footer(
        "A form file is a tree of 'object Name: TClass' ... 'end' blocks with one 'Property = value'\n"
        "line each. 'zembrol lowpass|kalman --form FILE --component NAME' runs with the settings of a\n"
        "stored component.");
    o.show = app->add_subcommand("show", "Check a form file and list its components and their settings");
    o.show->add_option("FILE", o.file, "The form file")->required();
    o.create = app->add_subcommand(
        "new", "Write a form with one TLowPassFilter and one TKalmanFiltering at their construction values");
    o.create->add_option("FILE", o.file, "The form file to write")->required();
    o.create->add_flag("--force", o.force,
                       "Replace the file if it exists (through a symbolic link: the file it names)");
    return app;
}

int RunForm(const FormOptions& o) {
    if (o.show->parsed()) {
        std::string listing;
        try {
            listing = ShowForm(ReadFormFile(o.file), o.file);
        } catch (const EFormError& e) {
            std::fprintf(stderr, "zembrol form show: %s\n", e.what());
            return kExitUsage;
        }
        StandardOutput().Write(listing);
        return kExitOk;
    }
    try {
        const std::string text = NewFormText();
        if (o.force) {
            SaveFormFile(o.file, text);
        } else if (!SaveNewFormFile(o.file, text)) {
            std::fprintf(stderr, "zembrol form new: %s exists; --force replaces it\n", o.file.c_str());
            return kExitUsage;
        }
    } catch (const EFormError& e) {
        std::fprintf(stderr, "zembrol form new: %s\n", e.what());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace zembrol::cli
