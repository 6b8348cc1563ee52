#pragma once
/// The FLTK backend: shows a form as a real window at its stored geometry and runs the modal loop.
///
///     TFltkBackend fltk;                 // also makes Application().ProcessMessages() run Fl::check()
///     SetFormBackend(&fltk);
///     editor->ExecuteVerb(0);            // the dialog appears; returns when it closes
///
/// Controls become widgets at window-relative positions (the parents' offsets added). A group box
/// or radio group draws its caption on its frame's top line; a check box with taLeftJustify draws
/// its text left of the box; the drop-down lists draw their items' text. Widgets follow the controls'
/// state (enabled, checked, text, items) whenever it changes, and user actions go back to the controls,
/// so the form's handlers run as they do headless. OnActivate fires when the window is shown and
/// again whenever it becomes the active modal window after another one closed.
///
/// Keys as in a native dialog: Tab and Shift+Tab move through the controls in tab order, where the
/// radio buttons of one parent are a single stop (the checked one, or the first when none is); the
/// arrow keys move the choice within that group (the next button turns on and fires OnClick) and
/// elsewhere move like Tab; Enter or Space presses the focused button. A label's text starts at its
/// stored left edge, and an edit whose text is set shows the start of it.
///
/// Text is drawn in Liberation Sans at the form font's pixel height; its widths fit the stored layouts.
#include <vector>

#include "platform/Application.hpp"
#include "platform/forms/Forms.hpp"

class Fl_Widget;
class Fl_Window;

namespace zembrol::platform {

class TFltkBackend : public TFormBackend {
public:
    /// The FLTK scheme of the designer, and so the look of the dialogs as users see them.
    static constexpr const char* kScheme = "gtk+";

    TFltkBackend();
    ~TFltkBackend() override;  // restores the previous ProcessMessages hook
    TFltkBackend(const TFltkBackend&) = delete;
    TFltkBackend& operator=(const TFltkBackend&) = delete;

    /// Shows the form and waits until a modal result is set (returned) or the window is closed with its
    /// close box (mrCancel). Escape presses the Cancel button where DialogOptions asks for it, and
    /// does nothing otherwise. The window has the form's client size, fixed: its title bar offers the
    /// close box only, neither minimise nor maximise. It opens centred over the window it opens from,
    /// on that window's screen (PlaceOverParent).
    int ShowModal(TForm& form) override;
    void ModalResultSet(TForm& form) override;

    /// The form shown innermost, or nullptr; its window and a control's widget while it is shown.
    static TForm* ActiveForm();
    static Fl_Window* WindowOf(const TForm& form);
    static Fl_Widget* WidgetOf(const TControl& control);
    /// Moves a window about to be shown over the newest shown top-level window, kept inside the
    /// work area of that window's screen (the screen under the mouse when there is none).
    static void PlaceOverParent(Fl_Window& dialog);

private:
    const ScopedMessageHook FHook;  // ProcessMessages handles FLTK's events while the backend lives
};

}  // namespace zembrol::platform
