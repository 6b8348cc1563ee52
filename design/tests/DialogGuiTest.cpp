// Both dialogs on screen (FLTK, run under Xvfb by xvfb-test.sh): built from their resources, every
// control at its stored geometry (label text at the stored left edge), real clicks on radio buttons
// changing the enabled states, real key strokes moving and pressing as in a native dialog, Apply
// closing with OK, and a PNG screenshot of each dialog in $ZEMBROL_SCREENSHOT_DIR.
// GoogleTest first: X11's headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>
// X11 and FLTK after it.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "design/DvLpfEditDlg.hpp"
#include "design/DvLpfEditor.hpp"
#include "design/RqKalmanFilteringEditDlg.hpp"
#include "design/RqKalmanFilteringEditor.hpp"
#include "design/tests/DialogLayout.hpp"
#include "kalman/KalmanFiltering.hpp"
#include "platform/fltk/FltkBackend.hpp"
#include "spectral/DvLowPassFilter.hpp"
#include "tests/support/FltkScreen.hpp"

namespace zembrol::design {
namespace {

using platform::TFltkBackend;
using testing::ControlLayout;

using screen::ClickAt;
using screen::Settle;
using screen::Stroke;

void Screenshot(Fl_Window& window, const std::string& name) {
    EXPECT_TRUE(screen::Screenshot(window, name)) << screen::ShotPath(name);
}

void ClickCentre(Fl_Window& window, const platform::TControl& control) {
    ClickAt(window, control.FormLeft() + control.Width() / 2, control.FormTop() + control.Height() / 2);
}

/// The window's pixels as drawn now, RGB rows.
struct WindowImage {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    bool Ink(int x, int y) const {  // text ink: dark on the light face
        const unsigned char* p = &rgb[static_cast<std::size_t>(3 * (y * w + x))];
        return p[0] + p[1] + p[2] < 3 * 96;
    }
};

WindowImage ReadWindow(Fl_Window& window) {
    Settle(window);
    window.make_current();
    WindowImage image;
    image.w = window.w();
    image.h = window.h();
    if (unsigned char* rgb = fl_read_image(nullptr, 0, 0, image.w, image.h)) {
        image.rgb.assign(rgb, rgb + 3 * image.w * image.h);
        delete[] rgb;
    }
    return image;
}

/// The leftmost column of [x0, x1) with ink in rows [y0, y1); -1 when there is none.
int LeftmostInk(const WindowImage& image, int x0, int y0, int x1, int y1) {
    for (int x = std::max(x0, 0); x < std::min(x1, image.w); ++x)
        for (int y = std::max(y0, 0); y < std::min(y1, image.h); ++y)
            if (image.Ink(x, y)) return x;
    return -1;
}

/// How far right of the point it is drawn from `text` puts its first ink: the first glyph's bearing.
int InkBearing(Fl_Window& window, const char* text, Fl_Font font, int size) {
    window.make_current();
    fl_font(font, size);
    const int w = static_cast<int>(fl_width(text)) + 20, h = fl_height() + 4;
    Fl_Offscreen offscreen = fl_create_offscreen(w, h);
    fl_begin_offscreen(offscreen);
    fl_color(FL_WHITE);
    fl_rectf(0, 0, w, h);
    fl_color(FL_BLACK);
    fl_font(font, size);
    fl_draw(text, 10, fl_height() - fl_descent());
    WindowImage image;
    image.w = w;
    image.h = h;
    if (unsigned char* rgb = fl_read_image(nullptr, 0, 0, w, h)) {
        image.rgb.assign(rgb, rgb + 3 * w * h);
        delete[] rgb;
    }
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    return LeftmostInk(image, 0, 0, w, h) - 10;
}

/// Checks every control's widget against the stored layout, parents' offsets added. A label's text
/// must start at its stored left edge: its first ink lies where the glyph's own bearing puts it, with
/// no inset of the widget's.
void ExpectGeometry(Fl_Window& window, const platform::TForm& form,
                    const std::vector<ControlLayout>& layout) {
    const WindowImage image = ReadWindow(window);
    ASSERT_FALSE(image.rgb.empty());
    std::map<std::string, std::pair<int, int>> origin{{form.Name(), {0, 0}}};
    for (const ControlLayout& c : layout) {
        SCOPED_TRACE(c.name);
        const auto [px, py] = origin.at(c.parent);
        origin[c.name] = {px + c.left, py + c.top};
        auto* control = form.FindControl<platform::TControl>(c.name);
        ASSERT_NE(control, nullptr);
        Fl_Widget* widget = TFltkBackend::WidgetOf(*control);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->x(), px + c.left);
        EXPECT_EQ(widget->y(), py + c.top);
        EXPECT_EQ(widget->w(), c.width);
        EXPECT_EQ(widget->h(), c.height);
        EXPECT_TRUE(widget->visible());
        const bool textual = c.text != nullptr && std::string(c.kind) != "TEdit";
        if (textual) {
            EXPECT_STREQ(widget->label(), c.text);
            // The font fits: the text is no wider than the control (check boxes leave room for the box;
            // labels size themselves to their text and may pass their stored width by a few pixels).
            fl_font(widget->labelfont(), widget->labelsize());
            const std::string kind = c.kind;
            const int room = kind == "TCheckBox" || kind == "TRadioButton" ? c.width - 17
                             : kind == "TLabel"                            ? c.width + 5
                                                                           : c.width;
            EXPECT_LE(static_cast<int>(fl_width(c.text)), room);
            if (kind == "TLabel") {
                const int left = px + c.left, top = py + c.top;
                const int ink = LeftmostInk(image, left - 4, top, left + c.width, top + c.height);
                ASSERT_GE(ink, 0);
                EXPECT_EQ(ink - left, InkBearing(window, c.text, widget->labelfont(), widget->labelsize()))
                    << "the label's text is inset from its stored left edge";
            }
        }
    }
}

/// The name of the control whose widget has the keyboard focus; empty when none has.
std::string FocusedName(const platform::TForm& form) {
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (auto* c = dynamic_cast<platform::TControl*>(form.Components(i));
            c != nullptr && TFltkBackend::WidgetOf(*c) == Fl::focus())
            return c->Name();
    return {};
}

/// Strokes `key` `count` times and records where the focus is after each stroke.
std::vector<std::string> FocusAfterStrokes(const platform::TForm& form, Fl_Window& window, KeySym key,
                                           bool shift, int count) {
    std::vector<std::string> visited;
    for (int i = 0; i < count; ++i) {
        Stroke(window, key, shift);
        visited.push_back(FocusedName(form));
    }
    return visited;
}

struct CountingDesigner : platform::IFormDesigner {
    int modified = 0;
    void Modified() override { ++modified; }
};

class DialogGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fl::scheme(TFltkBackend::kScheme);  // as in the designer
        previous = platform::SetFormBackend(&fltk);
        form.SetName("Form1");
        Fl::add_timeout(20.0, [](void*) {
            std::fprintf(stderr, "watchdog: a dialog did not close\n");
            std::_Exit(3);
        });
    }
    void TearDown() override {
        platform::SetFormBackend(previous);
        Fl::remove_timeout(nullptr);
    }
    /// Runs `script` inside the modal loop of the dialog that `open` shows.
    void WhileShown(std::function<void(platform::TForm&, Fl_Window&)> script,
                    const std::function<void()>& open) {
        pending = std::move(script);
        Fl::add_timeout(
            0.05,
            [](void* data) {
                auto* self = static_cast<DialogGuiTest*>(data);
                platform::TForm* shown = TFltkBackend::ActiveForm();
                ASSERT_NE(shown, nullptr);
                Fl_Window* window = TFltkBackend::WindowOf(*shown);
                ASSERT_NE(window, nullptr);
                // A window manager frames the window first; until then it may be redrawn or moved.
                if (screen::WindowManagerExpected()) {
                    EXPECT_TRUE(screen::WaitUntilFramed(*window));
                }
                ran = true;
                self->pending(*shown, *window);
            },
            this);
        ran = false;
        open();
        EXPECT_TRUE(ran);
    }

    TFltkBackend fltk;
    platform::TFormBackend* previous = nullptr;
    platform::TComponent form{nullptr};
    CountingDesigner designer;
    std::function<void(platform::TForm&, Fl_Window&)> pending;
    static inline bool ran = false;
};

TEST_F(DialogGuiTest, LowPassDialogShowsItsLayoutAndFollowsClicks) {
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetName("LowPassFilter1");
    filter->SetMode(spectral::mdNoneFiltering);
    filter->SetOvershoot(true);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
            EXPECT_EQ(window.w(), 441);
            EXPECT_EQ(window.h(), 237);
            EXPECT_STREQ(window.label(), "Form1.LowPassFilter1 - Редактор компонента");
            EXPECT_TRUE(Fl::modal() == &window);
            ExpectGeometry(window, d, testing::kDvLpfLayout);
            EXPECT_FALSE(TFltkBackend::WidgetOf(*d.BandWidth)->active());
            EXPECT_FALSE(TFltkBackend::WidgetOf(*d.FrequencyResolution)->active());
            EXPECT_FALSE(TFltkBackend::WidgetOf(*d.SubstractionNoiseDegree)->active());
            EXPECT_TRUE(TFltkBackend::WidgetOf(*d.SuppressionDegree)->active());
            EXPECT_STREQ(static_cast<Fl_Choice*>(TFltkBackend::WidgetOf(*d.FrequencyResolution))->text(),
                         "2");

            ClickCentre(window, *d.LowPassFiltering);  // lies over RadioGroup2's frame
            EXPECT_TRUE(d.LowPassFiltering->Checked());
            EXPECT_FALSE(d.NoneFiltering->Checked());
            EXPECT_EQ(static_cast<Fl_Button*>(TFltkBackend::WidgetOf(*d.NoneFiltering))->value(), 0);
            EXPECT_TRUE(TFltkBackend::WidgetOf(*d.BandWidth)->active());
            EXPECT_TRUE(TFltkBackend::WidgetOf(*d.FrequencyResolution)->active());
            EXPECT_FALSE(TFltkBackend::WidgetOf(*d.SubstractionNoiseDegree)->active());

            auto* band = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.BandWidth));
            band->value("0.3");
            band->do_callback();
            EXPECT_EQ(d.BandWidth->Text(), "0.3");
            auto* resolution = static_cast<Fl_Choice*>(TFltkBackend::WidgetOf(*d.FrequencyResolution));
            resolution->value(4);
            resolution->do_callback();
            ClickAt(window, d.CheckOvershoot->FormLeft() + 20,
                    d.CheckOvershoot->FormTop() + 8);  // on its text
            EXPECT_FALSE(d.CheckOvershoot->Checked());
            EXPECT_FALSE(TFltkBackend::WidgetOf(*d.SuppressionDegree)->active());
            ClickCentre(window, *d.CheckOvershoot);
            EXPECT_TRUE(TFltkBackend::WidgetOf(*d.SuppressionDegree)->active());
            TFltkBackend::WidgetOf(*d.Apply)->take_focus();
            Screenshot(window, "DvLpfEditDlg.png");
            ClickCentre(window, *d.Apply);
            EXPECT_EQ(d.ModalResult(), platform::mrOk);
        },
        [&] { TDvLpfEditor(filter, &designer).ExecuteVerb(0); });
    EXPECT_EQ(filter->Mode(), spectral::mdLowPassFilter);
    EXPECT_EQ(filter->BandWidth(), 0.3);
    EXPECT_EQ(filter->FrequencyResolution(), 5);
    EXPECT_TRUE(filter->Overshoot());
    EXPECT_EQ(designer.modified, 1);
    EXPECT_EQ(TFltkBackend::ActiveForm(), nullptr);
}

TEST_F(DialogGuiTest, KalmanDialogShowsItsLayoutAndAppliesWithOk) {
    auto* filter = new kalman::TKalmanFiltering(&form);
    filter->SetName("KalmanFiltering1");
    filter->SetFilterExponent(2);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            EXPECT_STREQ(window.label(),
                         "Form1.KalmanFiltering1 - Редактор компонента \"Калмановская фильтрация\"");
            ExpectGeometry(window, d, testing::kRqKalmanLayout);
            EXPECT_STREQ(static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.Exponent))->value(), "2");
            ClickCentre(window, *d.MovingAverage);
            EXPECT_TRUE(d.MovingAverage->Checked());
            EXPECT_EQ(static_cast<Fl_Button*>(TFltkBackend::WidgetOf(*d.Recursive))->value(), 0);
            ClickCentre(window, *d.MovingAverage);  // a second click keeps it checked
            EXPECT_TRUE(d.MovingAverage->Checked());
            auto* order = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.Exponent));
            order->value("4");
            order->do_callback();
            auto* window_ = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.SizeTeaching));
            window_->value("16");
            window_->do_callback();
            for (int i = 0; i < d.ComponentCount(); ++i)
                EXPECT_TRUE(
                    TFltkBackend::WidgetOf(*static_cast<platform::TControl*>(d.Components(i)))->active());
            TFltkBackend::WidgetOf(*d.Apply)->take_focus();
            Screenshot(window, "RqKalmanFilteringEditDlg.png");
            ClickCentre(window, *d.Apply);
        },
        [&] { TRqKalmanFilteringEditor(filter, &designer).ExecuteVerb(0); });
    EXPECT_EQ(filter->Mode(), kalman::mdMovingaverage);
    EXPECT_EQ(filter->FilterExponent(), 4);
    EXPECT_EQ(filter->SizeTeachingSequence(), 16);
    EXPECT_EQ(designer.modified, 1);
}

TEST_F(DialogGuiTest, CloseBoxCancelsAndEscapeDoesNot) {
    auto* filter = new kalman::TKalmanFiltering(&form);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            ClickCentre(window, *d.MovingAverage);
            Fl::e_keysym = FL_Escape;
            Fl::handle(FL_SHORTCUT, &window);
            EXPECT_TRUE(window.shown());
            Fl::handle(FL_CLOSE, &window);  // what the close box sends
        },
        [&] { TRqKalmanFilteringEditor(filter, &designer).ExecuteVerb(0); });
    EXPECT_EQ(filter->Mode(), kalman::mdRecursive);
    EXPECT_EQ(designer.modified, 0);
}

// What the designer asks of its dialogs (TDialogOptions), with real keys.
TEST_F(DialogGuiTest, WhereTheHostAsksEscapeCancelsArrowsChooseItemsAndATypoKeepsTheDialog) {
    fltk.SetDialogOptions({true, true, true});
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetName("LowPassFilter1");
    filter->SetMode(spectral::mdLowPassFilter);
    const double bandWidth = filter->BandWidth();
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
            Settle(window);
            auto* resolution = static_cast<Fl_Choice*>(TFltkBackend::WidgetOf(*d.FrequencyResolution));
            resolution->take_focus();
            const struct {
                KeySym key;
                const char* shown;
            } moves[] = {{XK_Down, "3"}, {XK_Down, "4"}, {XK_Up, "3"},
                         {XK_Up, "2"},   {XK_Up, "1"},   {XK_Up, "1"}};
            for (const auto& move : moves) {
                Stroke(window, move.key);
                EXPECT_EQ(FocusedName(d), "FrequencyResolution");
                EXPECT_STREQ(resolution->text(), move.shown);
                EXPECT_EQ(d.FrequencyResolution
                              ->Items()[static_cast<std::size_t>(d.FrequencyResolution->ItemIndex())],
                          move.shown);
            }
            Stroke(window, XK_Right);  // across, the focus moves on as before
            EXPECT_EQ(FocusedName(d), "CheckOvershoot");

            auto* band = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.BandWidth));
            band->value("abc");
            band->do_callback();
            TFltkBackend::WidgetOf(*d.Apply)->take_focus();
            Stroke(window, XK_Return);
            EXPECT_EQ(d.ModalResult(), platform::mrNone);
            EXPECT_TRUE(window.shown());
            EXPECT_EQ(FocusedName(d), "BandWidth");
            Fl_Widget* message = TFltkBackend::WidgetOf(d.FieldMessage->Label());
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(message->visible());
            EXPECT_STREQ(message->label(), "'abc' is not a valid floating point value");
            Screenshot(window, "DvLpfEditDlg-typo.png");
            Stroke(window, XK_Escape);
            EXPECT_EQ(d.ModalResult(), platform::mrCancel);
        },
        [&] { TDvLpfEditor(filter, &designer).ExecuteVerb(0); });
    EXPECT_EQ(filter->FrequencyResolution(), 2);
    EXPECT_EQ(filter->BandWidth(), bandWidth);
    EXPECT_EQ(designer.modified, 0);
    fltk.SetDialogOptions({});
}

TEST_F(DialogGuiTest, TabMovesThroughTheControlsInTabOrder) {
    auto* filter = new kalman::TKalmanFiltering(&form);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            Settle(window);
            EXPECT_EQ(Fl::focus(), TFltkBackend::WidgetOf(*d.Apply));
            std::vector<std::string> visited;
            for (int i = 0; i < 8; ++i) {
                Fl::e_keysym = FL_Tab;
                Fl::e_state = 0;
                Fl::handle(FL_KEYBOARD, &window);
                for (int k = 0; k < d.ComponentCount(); ++k) {
                    auto* c = static_cast<platform::TControl*>(d.Components(k));
                    if (TFltkBackend::WidgetOf(*c) == Fl::focus()) visited.push_back(c->Name());
                }
            }
            // The radio buttons are one stop, the checked one.
            EXPECT_EQ(visited, (std::vector<std::string>{"Cancel", "Recursive", "Exponent", "SizeTeaching",
                                                         "Help", "Apply", "Cancel", "Recursive"}));
            d.SetModalResult(platform::mrCancel);
        },
        [&] { TRqKalmanFilteringEditor(filter, &designer).ExecuteVerb(0); });
}

// Real key strokes through the X server, as a user types them.
TEST_F(DialogGuiTest, KeysMoveThroughTheLowPassDialogAsInANativeOne) {
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetMode(spectral::mdLowPassFilter);
    filter->SetOvershoot(true);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            using Names = std::vector<std::string>;
            auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
            Settle(window);
            EXPECT_EQ(FocusedName(d), "Apply");
            // One stop for the radio group, its checked button; the disabled noise degree is passed over.
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, false, 8),
                      (Names{"Cancel", "LowPassFiltering", "BandWidth", "FrequencyResolution",
                             "CheckOvershoot", "SuppressionDegree", "Help", "Apply"}));
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, true, 8),
                      (Names{"Help", "SuppressionDegree", "CheckOvershoot", "FrequencyResolution",
                             "BandWidth", "LowPassFiltering", "Cancel", "Apply"}));

            // The arrow keys move the choice within the group, round at its ends, and run its handler.
            FocusAfterStrokes(d, window, XK_Tab, false, 2);
            ASSERT_EQ(FocusedName(d), "LowPassFiltering");
            const struct {
                KeySym key;
                const char* checked;
            } moves[] = {{XK_Right, "SubstractNoise"}, {XK_Down, "NoneFiltering"},
                         {XK_Up, "SubstractNoise"},    {XK_Left, "LowPassFiltering"},
                         {XK_Up, "NoneFiltering"},     {XK_Right, "LowPassFiltering"},
                         {XK_Down, "SubstractNoise"}};
            for (const auto& move : moves) {
                SCOPED_TRACE(move.checked);
                Stroke(window, move.key);
                EXPECT_EQ(FocusedName(d), move.checked);
                for (platform::TRadioButton* radio :
                     {d.NoneFiltering, d.LowPassFiltering, d.SubstractNoise}) {
                    EXPECT_EQ(radio->Checked(), radio->Name() == move.checked) << radio->Name();
                    EXPECT_EQ(static_cast<Fl_Button*>(TFltkBackend::WidgetOf(*radio))->value() != 0,
                              radio->Checked())
                        << radio->Name();
                }
                EXPECT_EQ(d.BandWidth->Enabled(), std::string(move.checked) == "LowPassFiltering");
                EXPECT_EQ(d.SubstractionNoiseDegree->Enabled(),
                          std::string(move.checked) == "SubstractNoise");
            }
            // Out of the group and back: Tab returns to the newly checked button.
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, false, 1), Names{"FrequencyResolution"});
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, true, 3),
                      (Names{"SubstractNoise", "Cancel", "Apply"}));

            // Enter presses the focused button (it used to move the focus on).
            Stroke(window, XK_Return);
            EXPECT_EQ(d.ModalResult(), platform::mrOk);
        },
        [&] { TDvLpfEditor(filter, &designer).ExecuteVerb(0); });
    EXPECT_EQ(filter->Mode(), spectral::mdSubtractionNoise);
    EXPECT_EQ(designer.modified, 1);
}

TEST_F(DialogGuiTest, EnterPressesTheFocusedButtonOnly) {
    auto* filter = new kalman::TKalmanFiltering(&form);
    filter->SetMode(kalman::mdMovingaverage);
    static int helpShown = 0;
    helpShown = 0;
    auto previousHelp = platform::Application().SetHelpHandler([](const std::string& file, int context) {
        EXPECT_EQ(file, "PloventHelp.hlp");
        EXPECT_EQ(context, 1010);
        ++helpShown;
        return true;
    });
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            using Names = std::vector<std::string>;
            // On a radio button or an edit Enter does nothing: no button is the form's default.
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, false, 2), (Names{"Cancel", "MovingAverage"}));
            Stroke(window, XK_Return);
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, false, 1), Names{"Exponent"});
            Stroke(window, XK_KP_Enter);
            EXPECT_EQ(FocusedName(d), "Exponent");
            EXPECT_TRUE(d.MovingAverage->Checked());
            EXPECT_EQ(d.ModalResult(), platform::mrNone);
            // On Help it opens the help and the dialog stays; Space presses a button as well.
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, false, 2), (Names{"SizeTeaching", "Help"}));
            Stroke(window, XK_Return);
            EXPECT_EQ(helpShown, 1);
            Stroke(window, XK_space);
            EXPECT_EQ(helpShown, 2);
            EXPECT_EQ(d.ModalResult(), platform::mrNone);
            // On Cancel it closes the dialog without a change.
            EXPECT_EQ(FocusAfterStrokes(d, window, XK_Tab, true, 4),
                      (Names{"SizeTeaching", "Exponent", "MovingAverage", "Cancel"}));
            Stroke(window, XK_Return);
            EXPECT_EQ(d.ModalResult(), platform::mrCancel);
        },
        [&] { TRqKalmanFilteringEditor(filter, &designer).ExecuteVerb(0); });
    platform::Application().SetHelpHandler(std::move(previousHelp));
    EXPECT_EQ(helpShown, 2);
    EXPECT_EQ(filter->Mode(), kalman::mdMovingaverage);
    EXPECT_EQ(designer.modified, 0);
}

TEST_F(DialogGuiTest, ALongBandWidthShowsItsStart) {
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetMode(spectral::mdLowPassFilter);
    filter->SetBandWidth(1.0 / 3);
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
            Settle(window);
            auto* band = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*d.BandWidth));
            ASSERT_GT(fl_width(band->value()), band->w());  // longer than the field shows
            EXPECT_STREQ(band->value(), d.BandWidth->Text().c_str());
            // The cursor decides which part of the text the field scrolls to.
            EXPECT_EQ(band->position(), 0);
            EXPECT_EQ(band->mark(), 0);
            d.SetModalResult(platform::mrCancel);
        },
        [&] { TDvLpfEditor(filter, &designer).ExecuteVerb(0); });
}

TEST_F(DialogGuiTest, HelpOpensOverTheDialogWhichIsActivatedAgainAfterwards) {
    auto* filter = new spectral::TLowPassFilter(&form);
    filter->SetMode(spectral::mdNoneFiltering);
    static int helpShown = 0;
    helpShown = 0;
    auto previousHelp = platform::Application().SetHelpHandler([](const std::string& file, int context) {
        EXPECT_EQ(file, "LowPassFilterHelp.hlp");
        EXPECT_EQ(context, 40);
        // A host's help viewer: a modal window of its own, closed here after a moment.
        Fl_Window viewer(200, 100, "help");
        viewer.set_modal();
        viewer.show();
        Fl::add_timeout(
            0.05, [](void* w) { static_cast<Fl_Window*>(w)->hide(); }, &viewer);
        while (viewer.shown()) Fl::wait(0.05);
        ++helpShown;
        return true;
    });
    WhileShown(
        [](platform::TForm& shown, Fl_Window& window) {
            auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
            // Out of step on purpose: only a new activation puts it right.
            d.FrequencyResolution->SetEnabled(true);
            ClickCentre(window, *d.Help);
            EXPECT_EQ(helpShown, 1);
            EXPECT_TRUE(window.shown());
            Fl::add_timeout(
                0.2,
                [](void* data) {
                    auto* dialog = static_cast<TDvLpfEditDlg*>(data);
                    EXPECT_FALSE(dialog->FrequencyResolution->Enabled());
                    EXPECT_FALSE(TFltkBackend::WidgetOf(*dialog->FrequencyResolution)->active());
                    dialog->SetModalResult(platform::mrCancel);
                },
                &d);
        },
        [&] { TDvLpfEditor(filter, &designer).ExecuteVerb(0); });
    platform::Application().SetHelpHandler(std::move(previousHelp));
    EXPECT_EQ(designer.modified, 0);
}

// The window manager's Motif hints, as FLTK or the backend left them.
struct MotifHints {
    bool functionsGiven = false;
    unsigned long functions = 0;
    bool Offers(unsigned long function) const {  // bit 0 set: every function but those listed
        if (!functionsGiven) return true;
        return (functions & 1) != 0 ? (functions & function) == 0 : (functions & function) != 0;
    }
};

MotifHints ReadMotifHints(Fl_Window& window) {
    MotifHints hints;
    const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(&window), atom, 0, 5, False, atom, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        if (count >= 2) {
            hints.functionsGiven = (values[0] & 1) != 0;
            hints.functions = values[1];
        }
        XFree(data);
    }
    return hints;
}

/// Whether the PNG at `path` shows `seen`: the same size and all but a few pixels the same (font
/// rendering may differ slightly; a picture without the scheme or the title bar differs in thousands).
::testing::AssertionResult SamePicture(const std::string& path, const screen::Picture& seen) {
    const screen::Picture picture = screen::ReadPng(path);
    if (picture.w != seen.w || picture.h != seen.h)
        return ::testing::AssertionFailure()
               << picture.w << "x" << picture.h << " instead of " << seen.w << "x" << seen.h;
    std::size_t same = 0;
    for (std::size_t i = 0; i < seen.rgb.size(); i += 3)
        same += std::equal(&seen.rgb[i], &seen.rgb[i] + 3, &picture.rgb[i]) ? 1 : 0;
    const std::size_t pixels = seen.rgb.size() / 3;
    if (same * 100 < pixels * 99)
        return ::testing::AssertionFailure() << pixels - same << " of " << pixels << " pixels differ";
    return ::testing::AssertionSuccess();
}

// Both dialogs, opened as the designer opens them for a component just placed.
const struct {
    const char* picture;  // in docs/images
    std::function<void(platform::TComponent&, platform::IFormDesigner&)> open;
} kDialogs[] = {
    {"DvLpfEditDlg.png",
     [](platform::TComponent& form, platform::IFormDesigner& designer) {
         auto* filter = new spectral::TLowPassFilter(&form);
         filter->SetName("LowPassFilter1");
         TDvLpfEditor(filter, &designer).ExecuteVerb(0);
     }},
    {"RqKalmanFilteringEditDlg.png",
     [](platform::TComponent& form, platform::IFormDesigner& designer) {
         auto* filter = new kalman::TKalmanFiltering(&form);
         filter->SetName("KalmanFiltering1");
         TRqKalmanFilteringEditor(filter, &designer).ExecuteVerb(0);
     }},
};

TEST_F(DialogGuiTest, AFixedSizeDialogOffersNeitherMinimiseNorMaximise) {
    for (const auto& dialog : kDialogs) {
        SCOPED_TRACE(dialog.picture);
        WhileShown(
            [](platform::TForm& shown, Fl_Window& window) {
                constexpr unsigned long resize = 2, move = 4, minimise = 8, maximise = 16, close = 32;
                const MotifHints hints = ReadMotifHints(window);
                EXPECT_TRUE(hints.Offers(move));
                EXPECT_TRUE(hints.Offers(close));
                EXPECT_FALSE(hints.Offers(resize));
                EXPECT_FALSE(hints.Offers(minimise));
                EXPECT_FALSE(hints.Offers(maximise));
                XSizeHints size{};
                long supplied = 0;
                ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(&window), &size, &supplied));
                EXPECT_EQ(size.min_width, window.w());
                EXPECT_EQ(size.max_width, window.w());
                EXPECT_EQ(size.min_height, window.h());
                EXPECT_EQ(size.max_height, window.h());
                // What a window manager makes of it: the actions it lists for the window.
                if (screen::WindowManagerExpected()) {
                    ASSERT_TRUE(screen::WaitUntilFramed(window));
                    const std::vector<std::string> actions =
                        screen::AtomNames(window, "_NET_WM_ALLOWED_ACTIONS");
                    const auto offers = [&](const char* action) {
                        return std::find(actions.begin(), actions.end(),
                                         std::string("_NET_WM_ACTION_") + action) != actions.end();
                    };
                    EXPECT_TRUE(offers("CLOSE"));
                    EXPECT_TRUE(offers("MOVE"));
                    for (const char* action : {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"})
                        EXPECT_FALSE(offers(action)) << action;
                }
                shown.SetModalResult(platform::mrCancel);
            },
            [&] { dialog.open(form, designer); });
    }
}

// The README's pictures are what a user sees on opening each dialog: the designer's scheme, the
// window manager's title bar. Each run writes them afresh as NAME-framed.png beside the other
// screenshots; the pictures in docs/images must match them.
TEST_F(DialogGuiTest, TheReadmePicturesShowTheDialogsAsUsersSeeThem) {
    if (!screen::WindowManagerExpected()) GTEST_SKIP() << "needs a window manager: xvfb-test.sh --wm";
    for (const auto& dialog : kDialogs) {
        SCOPED_TRACE(dialog.picture);
        static screen::Picture seen;
        seen = {};
        WhileShown(
            [](platform::TForm& shown, Fl_Window& window) {
                ASSERT_TRUE(screen::WaitUntilFramed(window));
                // The frame is drawn after it is set up: wait until two pictures in a row agree.
                for (int tries = 0; tries < 40; ++tries) {
                    screen::Picture next = screen::FramedPicture(window);
                    const bool settled = !next.rgb.empty() && next.rgb == seen.rgb;
                    seen = std::move(next);
                    if (settled) break;
                    Fl::wait(0.05);
                }
                EXPECT_GT(seen.h, window.h() + 10) << "no title bar";
                EXPECT_GE(seen.w, window.w());
                shown.SetModalResult(platform::mrCancel);
            },
            [&] { dialog.open(form, designer); });
        ASSERT_FALSE(seen.rgb.empty());
        std::string name = dialog.picture;
        name.insert(name.rfind('.'), "-framed");
        EXPECT_TRUE(screen::WritePng(screen::ShotPath(name), seen.rgb.data(), seen.w, seen.h));

        EXPECT_TRUE(SamePicture(std::string(ZEMBROL_DOCS_IMAGES) + "/" + dialog.picture, seen))
            << "docs/images/" << dialog.picture << " is not what users see: " << screen::ShotPath(name);
    }
}

TEST_F(DialogGuiTest, ProcessMessagesRunsPendingEvents) {
    static bool fired = false;
    Fl::add_timeout(0.0, [](void*) { fired = true; });
    platform::Application().ProcessMessages();
    EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace zembrol::design
