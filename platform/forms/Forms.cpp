/*
 * Runs forms modally through a replaceable backend and fills them from text descriptions.
 * ShowModal and SetModalResult both go through FormBackend, which falls back to a backend that
 * cancels at once. ReadDescription gathers the known classes, the nesting rule and the handlers,
 * then leaves the parsing and building to ReadFormInto.
 */
#include "platform/forms/Forms.hpp"

#include <utility>

#include "platform/ClassRegistry.hpp"
#include "platform/FormFile.hpp"

namespace zembrol::platform {

//==== modal use ===================================================================

TForm::TForm(TComponent* owner) : TWinControl(owner) {}

int TForm::ShowModal() {
    // Clears the result of an earlier showing, so a form can be shown again.
    FModalResult = mrNone;
    const int result = FormBackend().ShowModal(*this);
    // Makes ModalResult agree with the return value even when the form was closed without setting
    // one.
    FModalResult = result;
    return result;
}

void TForm::SetModalResult(int value) {
    FModalResult = value;
    // The value is stored first, so the backend can read it from the form during this call.
    if (value != mrNone) FormBackend().ModalResultSet(*this);
}

namespace {

// What a program without a display gets: every form is closed at once, as by its user.
class TClosingBackend : public TFormBackend {
public:
    int ShowModal(TForm&) override { return mrCancel; }
};

TFormBackend* gBackend = nullptr;

}  // namespace

TFormBackend& FormBackend() {
    static TClosingBackend closesAtOnce;
    return gBackend != nullptr ? *gBackend : closesAtOnce;
}

TFormBackend* SetFormBackend(TFormBackend* backend) {
    // After the swap the parameter holds the previous backend, or nullptr for the default; the
    // caller can pass it back to restore it. Ownership stays with the caller.
    std::swap(backend, gBackend);
    return backend;
}

//==== reading a description =======================================================

namespace {

const ClassRegistry& ControlClasses() {
    static const ClassRegistry classes = [] {
        ClassRegistry c;
        c.Register(TGroupBox::Info())
            .Register(TLabel::Info())
            .Register(TEdit::Info())
            .Register(TComboBox::Info())
            .Register(TCheckBox::Info())
            .Register(TButton::Info())
            .Register(TRadioGroup::Info())
            .Register(TRadioButton::Info());
        return c;
    }();
    return classes;
}

}  // namespace

void TForm::ReadDescription(std::string_view text, const std::string& fileName, const ClassInfo& formClass,
                            const HandlerTable& handlers) {
    // Works on a copy, so the form's own class is known to this call only and the shared registry
    // stays unchanged.
    ClassRegistry classes = ControlClasses();
    classes.Register(formClass);
    FormBinding binding;
    binding.handlers = &handlers;
    // The form and the frames hold controls; the form's own class is the root's alone.
    binding.canHold = [&formClass](const ClassInfo& container, const ClassInfo& child) {
        const bool holds = &container == &formClass || &container == &TGroupBox::Info() ||
                           &container == &TRadioGroup::Info();
        return holds && &child != &formClass;
    };
    binding.placeChild = [](TComponent& child, TComponent& container) {
        // The casts are unchecked: they rely on the registry listing only controls and on canHold
        // admitting only TWinControl classes as containers.
        static_cast<TControl&>(child).SetParent(&static_cast<TWinControl&>(container));
    };
    ReadFormInto(*this, text, fileName, classes, binding);
}

}  // namespace zembrol::platform
