#include "platform/fltk/FltkBackend.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace zembrol::platform {

namespace {

int FontSize(const TForm& form) {
    return form.Font().Height < 0 ? -form.Font().Height : std::max(form.Font().Height, 8);
}

//==== widgets =====================================================================

/// A group box or radio group: an etched frame whose caption interrupts its top line.
class CaptionFrame : public Fl_Group {
public:
    CaptionFrame(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
        box(FL_NO_BOX);
        align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    }
    void draw() override {
        fl_font(labelfont(), labelsize());
        const int textHeight = fl_height();
        const int frameTop = y() + textHeight / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), frameTop, w(), h() - (frameTop - y()), color());
        if (label() != nullptr && *label() != '\0') {
            const int textWidth = static_cast<int>(fl_width(label()));
            fl_color(color());
            fl_rectf(x() + 6, y(), textWidth + 4, textHeight);
            fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
            fl_draw(label(), x() + 8, y() + textHeight - fl_descent());
        }
        draw_children();
    }
    // Keys go up to the window, which moves the focus in tab order.
    int handle(int event) override { return event == FL_KEYBOARD ? 0 : Fl_Group::handle(event); }
};

/// A check box whose text stands left of the box; the whole rectangle takes the click.
class LeftCheckButton : public Fl_Check_Button {
public:
    using Fl_Check_Button::Fl_Check_Button;
    void draw() override {
        const int size = 13;
        const int bx = x() + w() - size, by = y() + (h() - size) / 2;
        draw_box(FL_FLAT_BOX, color());
        fl_draw_box(FL_DOWN_BOX, bx, by, size, size, active_r() ? FL_BACKGROUND2_COLOR : color());
        if (value()) {
            fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
            fl_line_style(FL_SOLID, 2);
            fl_line(bx + 3, by + 6, bx + 5, by + 9, bx + 10, by + 3);
            fl_line_style(0);
        }
        draw_label(x(), y(), w() - size - 4, h(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        if (Fl::focus() == this) draw_focus();
    }
};

/// A label: its text starts at the stored left edge, as the layouts were drawn (Fl_Box insets it).
class LabelBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h(), align());
    }
};

/// A push button that Enter presses while it has the focus, as Space does.
class PushButton : public Fl_Button {
public:
    using Fl_Button::Fl_Button;
    int handle(int event) override {
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            !Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META) &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

//==== peers: widgets that mirror controls =========================================

std::map<const TControl*, Fl_Widget*>& Widgets() {
    static std::map<const TControl*, Fl_Widget*> widgets;
    return widgets;
}

/// Keeps one widget in step with its control. FSyncing guards against echoing a user's change back.
class Peer : public TControlPeer {
public:
    Peer(TControl& control, Fl_Widget& widget) : FControl(control), FWidget(widget) {
        control.SetPeer(this);
        Widgets()[&control] = &widget;
        widget.callback(&Peer::Callback, this);
    }
    ~Peer() override {
        FControl.SetPeer(nullptr);
        Widgets().erase(&FControl);
    }

    void FocusRequested() override { FWidget.take_focus(); }

    void StateChanged() override {
        if (FSyncing) return;
        FSyncing = true;
        Sync();
        FSyncing = false;
        FWidget.redraw();
        if (FWidget.parent() != nullptr) FWidget.parent()->redraw();
    }

    void Sync() {
        FWidget.resize(FControl.FormLeft(), FControl.FormTop(), FControl.Width(), FControl.Height());
        if (dynamic_cast<TEdit*>(&FControl) == nullptr && dynamic_cast<TComboBox*>(&FControl) == nullptr)
            FWidget.copy_label(FControl.Caption().c_str());
        if (FControl.Enabled()) {
            FWidget.activate();
        } else {
            FWidget.deactivate();
        }
        if (FControl.Visible()) {
            FWidget.show();
        } else {
            FWidget.hide();
        }
        if (auto* edit = dynamic_cast<Fl_Input*>(&FWidget)) {
            // A text set from outside shows its start, however long (value() leaves the cursor at the end).
            if (FControl.Text() != edit->value()) {
                edit->value(FControl.Text().c_str());
                edit->position(0);
            }
        } else if (auto* choice = dynamic_cast<Fl_Choice*>(&FWidget)) {
            SyncChoice(*choice, static_cast<TComboBox&>(FControl));
        } else if (auto* check = dynamic_cast<TCheckBox*>(&FControl)) {
            static_cast<Fl_Button&>(FWidget).value(check->Checked() ? 1 : 0);
        } else if (auto* radio = dynamic_cast<TRadioButton*>(&FControl)) {
            static_cast<Fl_Button&>(FWidget).value(radio->Checked() ? 1 : 0);
        }
    }

private:
    static void SyncChoice(Fl_Choice& choice, const TComboBox& list) {
        std::vector<std::string> shown;
        for (int i = 0; i < choice.size() - 1; ++i)
            shown.emplace_back(choice.menu()[i].label() != nullptr ? choice.menu()[i].label() : "");
        if (shown != list.Items()) {
            choice.clear();
            // Items are plain text: no menu paths or shortcuts.
            for (const std::string& item : list.Items()) {
                const int at = choice.add("x");
                choice.replace(at, item.c_str());
            }
        }
        if (list.ItemIndex() >= 0) {
            choice.value(list.ItemIndex());
        } else {
            choice.value(static_cast<const Fl_Menu_Item*>(nullptr));
        }
    }

    static void Callback(Fl_Widget* widget, void* data) {
        auto* self = static_cast<Peer*>(data);
        TControl& control = self->FControl;
        if (auto* edit = dynamic_cast<TEdit*>(&control)) {
            self->Quietly([&] { edit->SetText(static_cast<Fl_Input*>(widget)->value()); });
        } else if (auto* list = dynamic_cast<TComboBox*>(&control)) {
            self->Quietly([&] { list->SetItemIndex(static_cast<Fl_Choice*>(widget)->value()); });
        } else if (auto* check = dynamic_cast<TCheckBox*>(&control)) {
            check->SetChecked(static_cast<Fl_Button*>(widget)->value() != 0);
        } else if (auto* radio = dynamic_cast<TRadioButton*>(&control)) {
            // A click on a checked radio button leaves it checked.
            static_cast<Fl_Button*>(widget)->value(1);
            radio->SetChecked(true);
        } else {
            control.Click();
        }
    }

    template <typename F>
    void Quietly(F change) {
        FSyncing = true;
        change();
        FSyncing = false;
    }

    TControl& FControl;
    Fl_Widget& FWidget;
    bool FSyncing = false;
};

//==== the window ==================================================================

/// The radio buttons that exclude `radio`: those of its parent a user can reach, in tab order.
std::vector<TRadioButton*> RadioGroupOf(const TRadioButton& radio) {
    std::vector<TRadioButton*> group;
    if (radio.Parent() == nullptr) return group;
    for (TControl* c : radio.Parent()->TabSequence())
        if (auto* r = dynamic_cast<TRadioButton*>(c); r != nullptr && r->CanFocusOrClick())
            group.push_back(r);
    return group;
}

/// A group of radio buttons is one tab stop: its checked button, or its first when none is checked.
bool IsTabStop(const TRadioButton& radio) {
    const std::vector<TRadioButton*> group = RadioGroupOf(radio);
    for (const TRadioButton* r : group)
        if (r->Checked()) return r == &radio;
    return !group.empty() && group.front() == &radio;
}

class FormWindow : public Fl_Double_Window {
public:
    FormWindow(TForm& form)
        : Fl_Double_Window(form.Left(), form.Top(), form.ClientWidth(), form.ClientHeight()), FForm(form) {
        copy_label(form.Caption().c_str());
    }

    // Keys the focused widget left unused arrive here. Tab and Shift+Tab go through the tab stops; an
    // arrow key moves the choice within a radio group (the next button turns on, as a click does) and
    // elsewhere moves like Tab, so that no key lands on a radio button that is not the group's stop.
    int handle(int event) override {
        if (event == FL_KEYBOARD && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
            const int key = Fl::event_key();
            if (key == FL_Tab) {
                MoveFocus((Fl::event_state() & FL_SHIFT) ? -1 : 1);
                return 1;
            }
            // The form has no default button: Enter off a button does nothing (FLTK would go on to
            // try it as a shortcut, which moved the focus).
            if (key == FL_Enter || key == FL_KP_Enter) return 1;
            if (key == FL_Left || key == FL_Up || key == FL_Right || key == FL_Down) {
                const int step = key == FL_Right || key == FL_Down ? 1 : -1;
                auto* list = dynamic_cast<TComboBox*>(FocusedControl());
                if (list != nullptr && (key == FL_Up || key == FL_Down) &&
                    FormBackend().DialogOptions().arrowsChooseItems) {
                    // As a native drop-down list: the next item, stopping at the ends.
                    const int last = static_cast<int>(list->Items().size()) - 1;
                    if (last >= 0) list->SetItemIndex(std::clamp(list->ItemIndex() + step, 0, last));
                } else if (auto* radio = dynamic_cast<TRadioButton*>(FocusedControl())) {
                    MoveChoice(*radio, step);
                } else {
                    MoveFocus(step);
                }
                return 1;
            }
        }
        return Fl_Double_Window::handle(event);
    }

    /// The controls a user reaches with Tab, in order: each parent's tab sequence, depth first.
    std::vector<TControl*> FocusOrder() const {
        std::vector<TControl*> order;
        Collect(FForm, order);
        return order;
    }

    void FocusFirst() {
        for (TControl* c : FocusOrder())
            if (Fl_Widget* w = TFltkBackend::WidgetOf(*c);
                w != nullptr && w->visible_focus() && w->take_focus())
                return;
    }

private:
    static void Collect(const TWinControl& parent, std::vector<TControl*>& order) {
        for (TControl* c : parent.TabSequence()) {
            if (dynamic_cast<TGroupBox*>(c) != nullptr || dynamic_cast<TRadioGroup*>(c) != nullptr) {
                if (c->CanFocusOrClick()) Collect(static_cast<TWinControl&>(*c), order);
            } else if (auto* radio = dynamic_cast<TRadioButton*>(c); radio != nullptr && !IsTabStop(*radio)) {
                continue;
            } else if (c->CanFocusOrClick()) {
                order.push_back(c);
            }
        }
    }

    TControl* FocusedControl() const {
        for (int i = 0; i < FForm.ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TControl*>(FForm.Components(i));
                c != nullptr && TFltkBackend::WidgetOf(*c) == Fl::focus())
                return c;
        return nullptr;
    }

    void MoveFocus(int step) {
        const std::vector<TControl*> order = FocusOrder();
        if (order.empty()) return;
        int at = -1;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (TFltkBackend::WidgetOf(*order[i]) == Fl::focus()) at = static_cast<int>(i);
        const int n = static_cast<int>(order.size());
        for (int k = 1; k <= n; ++k) {
            const int next = ((at < 0 ? (step > 0 ? -1 : 0) : at) + step * k % n + n) % n;
            if (Fl_Widget* w = TFltkBackend::WidgetOf(*order[static_cast<std::size_t>(next)]);
                w && w->take_focus())
                return;
        }
    }

    static void MoveChoice(TRadioButton& radio, int step) {
        const std::vector<TRadioButton*> group = RadioGroupOf(radio);
        const auto at = std::find(group.begin(), group.end(), &radio);
        if (group.size() < 2 || at == group.end()) return;
        const auto n = static_cast<std::ptrdiff_t>(group.size());
        TRadioButton& next = *group[static_cast<std::size_t>(((at - group.begin()) + step + n) % n)];
        if (Fl_Widget* w = TFltkBackend::WidgetOf(next)) w->take_focus();
        next.Press();
    }

    TForm& FForm;
};

struct ShownForm {
    TForm* form;
    std::unique_ptr<FormWindow> window;
    std::vector<std::unique_ptr<Peer>> peers;
    bool closed = false;
    bool active = false;
};

std::vector<ShownForm*>& ShownForms() {
    static std::vector<ShownForm*> shown;
    return shown;
}

// Runs before every wait, in whichever loop (ours or a nested one, such as a help viewer's): a form
// becomes active again when its window is once more the modal one.
void CheckActivation(void*) {
    const std::vector<ShownForm*> shown = ShownForms();
    for (ShownForm* s : shown) {
        const bool nowActive = Fl::modal() == s->window.get();
        const bool activated = nowActive && !s->active;
        s->active = nowActive;
        if (activated) s->form->Activate();
    }
}

Fl_Widget* MakeWidget(TControl& c, int fontSize) {
    const int x = c.FormLeft(), y = c.FormTop(), w = c.Width(), h = c.Height();
    Fl_Widget* widget = nullptr;
    if (dynamic_cast<TGroupBox*>(&c) != nullptr || dynamic_cast<TRadioGroup*>(&c) != nullptr) {
        widget = new CaptionFrame(x, y, w, h);
    } else if (dynamic_cast<TLabel*>(&c) != nullptr) {
        auto* box = new LabelBox(x, y, w, h);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
        widget = box;
    } else if (dynamic_cast<TEdit*>(&c) != nullptr) {
        auto* input = new Fl_Input(x, y, w, h);
        input->when(FL_WHEN_CHANGED);
        input->textsize(fontSize);
        widget = input;
    } else if (dynamic_cast<TComboBox*>(&c) != nullptr) {
        auto* choice = new Fl_Choice(x, y, w, h);
        choice->textsize(fontSize);
        widget = choice;
    } else if (auto* check = dynamic_cast<TCheckBox*>(&c)) {
        auto* button = check->Alignment() == taLeftJustify ? new LeftCheckButton(x, y, w, h)
                                                           : new Fl_Check_Button(x, y, w, h);
        widget = button;
    } else if (dynamic_cast<TRadioButton*>(&c) != nullptr) {
        auto* radio = new Fl_Round_Button(x, y, w, h);
        radio->type(FL_TOGGLE_BUTTON);
        widget = radio;
    } else {
        widget = new PushButton(x, y, w, h);
    }
    widget->labelsize(fontSize);
    return widget;
}

void Build(ShownForm& shown, TWinControl& parent, int fontSize) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        TControl& c = *parent.Controls(i);
        Fl_Widget* widget = MakeWidget(c, fontSize);
        shown.peers.push_back(std::make_unique<Peer>(c, *widget));
        if (auto* group = dynamic_cast<Fl_Group*>(widget)) {
            group->begin();
            Build(shown, static_cast<TWinControl&>(c), fontSize);
            group->end();
        }
    }
}

// The Motif hints, which X window managers read for the functions and title-bar buttons they offer.
struct MotifHints {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};
constexpr unsigned long kHintFunctions = 1, kHintDecorations = 2;
constexpr unsigned long kFunctionMove = 4, kFunctionClose = 32;
constexpr unsigned long kDecorationBorder = 2, kDecorationTitle = 8, kDecorationMenu = 16;

// A modal form is a dialog of fixed size: it may be moved and closed, not resized, minimised or
// maximised. FLTK marks a window of fixed size as neither resizable nor maximisable but leaves it
// minimisable, so the hints are replaced once FLTK has written its own.
void OfferMoveAndCloseOnly(Fl_Window& window) {
    MotifHints hints{kHintFunctions | kHintDecorations, kFunctionMove | kFunctionClose,
                     kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
    const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(&window), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    XFlush(fl_display);
}

}  // namespace

void TFltkBackend::PlaceOverParent(Fl_Window& dialog) {
    // Centred over the window it opens from (the newest shown top-level one), inside the work area
    // of that window's screen; without one, on the screen under the mouse. A stored design position
    // would put it wherever the screens of the machine it was designed on had room.
    Fl_Window* parent = nullptr;
    for (Fl_Window* w = Fl::first_window(); w != nullptr && parent == nullptr; w = Fl::next_window(w))
        if (w != &dialog && w->shown() && w->visible() && w->parent() == nullptr) parent = w;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    int x = dialog.x(), y = dialog.y();
    if (parent != nullptr) {
        Fl::screen_work_area(sx, sy, sw, sh, parent->x() + parent->w() / 2, parent->y() + parent->h() / 2);
        x = parent->x() + (parent->w() - dialog.w()) / 2;
        y = parent->y() + (parent->h() - dialog.h()) / 2;
    } else {
        Fl::screen_work_area(sx, sy, sw, sh);  // the mouse's screen
    }
    x = std::max(sx, std::min(x, sx + sw - dialog.w()));
    y = std::max(sy, std::min(y, sy + sh - dialog.h()));
    dialog.position(x, y);
}

//==== TFltkBackend ================================================================

// FLTK's events are handled on the thread that made the backend only: a component run on a worker
// thread (the designer's preview) yields to nothing.
TFltkBackend::TFltkBackend()
    : FHook([thread = std::this_thread::get_id()] {
          if (std::this_thread::get_id() == thread) Fl::check();
      }) {
    // Liberation Sans has the metrics the stored layouts were drawn for (DejaVu Sans is too wide).
    Fl::set_font(FL_HELVETICA, " Liberation Sans");
    Fl::set_font(FL_HELVETICA_BOLD, "BLiberation Sans");
    FL_NORMAL_SIZE = 11;
    Fl::visible_focus(1);
    Fl::add_check(&CheckActivation);
}

TFltkBackend::~TFltkBackend() {
    Fl::remove_check(&CheckActivation);
}

int TFltkBackend::ShowModal(TForm& form) {
    // A dialog is always a top-level window: a host that left one of its groups current (Fl_Group::end
    // of a nested group leaves the enclosing window current) would otherwise get it as a subwindow.
    Fl_Group::current(nullptr);
    ShownForm shown{&form, std::make_unique<FormWindow>(form), {}};
    FormWindow& window = *shown.window;
    const int fontSize = FontSize(form);
    window.labelsize(fontSize);
    window.begin();
    Build(shown, form, fontSize);
    window.end();
    for (auto& peer : shown.peers) peer->StateChanged();
    // The close box closes without a result; Escape (also routed here by FLTK) presses the Cancel
    // button where the host asks for it, and otherwise does nothing.
    window.callback(
        [](Fl_Widget*, void* data) {
            auto* s = static_cast<ShownForm*>(data);
            if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
                if (!FormBackend().DialogOptions().escapeCancels) return;
                for (int i = 0; i < s->form->ComponentCount(); ++i)
                    if (auto* button = dynamic_cast<TButton*>(s->form->Components(i));
                        button != nullptr && button->IsCancel() && button->CanFocusOrClick()) {
                        button->Press();
                        return;
                    }
                return;
            }
            s->closed = true;
        },
        &shown);
    window.set_modal();
    window.size_range(window.w(), window.h(), window.w(), window.h());
    PlaceOverParent(window);
    ShownForms().push_back(&shown);
    window.show();
    OfferMoveAndCloseOnly(window);
    window.FocusFirst();
    CheckActivation(nullptr);

    while (form.ModalResult() == mrNone && !shown.closed && window.shown()) Fl::wait(0.05);
    window.hide();
    ShownForms().pop_back();
    shown.peers.clear();  // before the widgets go with the window
    Fl::flush();
    return form.ModalResult() != mrNone ? form.ModalResult() : mrCancel;
}

// Results are set inside a widget callback, that is inside Fl::wait: the loop sees them on return.
void TFltkBackend::ModalResultSet(TForm&) {}

TForm* TFltkBackend::ActiveForm() {
    return ShownForms().empty() ? nullptr : ShownForms().back()->form;
}

Fl_Window* TFltkBackend::WindowOf(const TForm& form) {
    for (ShownForm* s : ShownForms())
        if (s->form == &form) return s->window.get();
    return nullptr;
}

Fl_Widget* TFltkBackend::WidgetOf(const TControl& control) {
    auto it = Widgets().find(&control);
    return it == Widgets().end() ? nullptr : it->second;
}

}  // namespace zembrol::platform
