/*
 * Plays the user for modal forms: ShowModal runs one queued script per call, and the static
 * actions change a control only while it can be reached.
 */
#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::platform {

namespace {

// Once a modal result is set the window is closing: the user can no longer reach its controls.
bool Reachable(const TControl& control) {
    const TForm* form = control.Form();
    return control.CanFocusOrClick() && (form == nullptr || form->ModalResult() == mrNone);
}

}  // namespace

int THeadlessBackend::ShowModal(TForm& form) {
    ++FShownCount;
    if (FScripts.empty()) return mrCancel;
    // Taken off the queue before it runs, so a script that shows another form leaves the next
    // script to that form.
    Script script = std::move(FScripts.front());
    FScripts.pop_front();
    form.Activate();
    script(form);
    return form.ModalResult() != mrNone ? form.ModalResult() : mrCancel;
}

bool THeadlessBackend::Click(TControl& control) {
    if (!Reachable(control)) return false;
    control.Press();
    return true;
}

bool THeadlessBackend::EnterText(TControl& edit, std::string text) {
    if (!Reachable(edit)) return false;
    edit.SetText(std::move(text));
    return true;
}

bool THeadlessBackend::PickItem(TComboBox& list, int index) {
    // On an empty list this refuses every index.
    if (!Reachable(list) || index < 0 || index >= static_cast<int>(list.Items().size())) return false;
    list.SetItemIndex(index);
    return true;
}

}  // namespace zembrol::platform
