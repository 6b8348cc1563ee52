// The designer on screen (FLTK, run under Xvfb by xvfb-test.sh): the package loaded with dlopen, both
// components placed with real clicks, each verb run through its context menu or a double click with
// the dialog driven to Apply, the form saved, reopened and checked; the unsaved-changes question;
// help over a dialog. PNG screenshots land in $ZEMBROL_SCREENSHOT_DIR.
// GoogleTest first: X11's headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>
// X11 and FLTK after it.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Application.hpp"
#include "platform/fltk/FltkBackend.hpp"
#include "platform/forms/Forms.hpp"
#include "tests/support/FltkScreen.hpp"
#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/DesignerWindow.hpp"
#include "tools/zembrol-designer/FormCanvas.hpp"
#include "tools/zembrol-designer/HelpViewer.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"
#include "tools/zembrol-designer/PropertyList.hpp"

namespace zembrol::designer {
namespace {

using platform::TFltkBackend;

using screen::ClickAt;
using screen::Press;
using screen::Settle;
using screen::ShotPath;

void Screenshot(Fl_Window& window, const std::string& name) {
    EXPECT_TRUE(screen::Screenshot(window, name)) << screen::ShotPath(name);
}

void ClickWidget(Fl_Window& window, const Fl_Widget& widget) {
    ClickAt(window, widget.x() + widget.w() / 2, widget.y() + widget.h() / 2);
}

void ClickControl(Fl_Window& window, const platform::TControl& control) {
    ClickAt(window, control.FormLeft() + control.Width() / 2, control.FormTop() + control.Height() / 2);
}

void TypeInto(const platform::TForm& form, const char* edit, const char* text) {
    auto* input = static_cast<Fl_Input*>(TFltkBackend::WidgetOf(*form.FindControl<platform::TEdit>(edit)));
    ASSERT_NE(input, nullptr) << edit;
    input->value(text);
    input->do_callback();
}

// The button of that label in a window FLTK built itself (fl_choice's), or nullptr.
Fl_Button* FindButton(Fl_Group& group, const std::string& label) {
    for (int i = 0; i < group.children(); ++i) {
        Fl_Widget* child = group.child(i);
        if (auto* button = dynamic_cast<Fl_Button*>(child);
            button && button->label() && label == button->label())
            return button;
        if (Fl_Group* inner = child->as_group())
            if (Fl_Button* found = FindButton(*inner, label)) return found;
    }
    return nullptr;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One package load and one FLTK backend for the program, as in the designer.
class DesignerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        packages = new TPackageLoader;
        packages->Load(ZEMBROL_PACKAGE_PATH);
        fltk = new TFltkBackend;
        platform::SetFormBackend(fltk);
        help = new THelpViewer({ZEMBROL_HELP_DIR});
        platform::Application().SetHelpHandler(
            [](const std::string& file, int context) { return help->Show(file, context); });
    }
    void TearDown() override {
        platform::Application().SetHelpHandler(nullptr);
        platform::SetFormBackend(nullptr);
        delete help;
        delete fltk;
        delete packages;
    }
    static inline TPackageLoader* packages = nullptr;
    static inline TFltkBackend* fltk = nullptr;
    static inline THelpViewer* help = nullptr;
};

class DesignerGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fl::add_timeout(30.0, [](void*) {
            std::fflush(stdout);
            std::fprintf(stderr, "watchdog: a window did not close\n");
            std::_Exit(3);
        });
        Open();
    }
    void TearDown() override {
        Fl::remove_timeout(nullptr);
        window.reset();
        doc.reset();
    }
    void Open() {
        window.reset();
        doc = std::make_unique<TDesignDocument>(platform::PalettePages());
        window = std::make_unique<TDesignerWindow>(*doc, *DesignerEnvironment::packages);
        window->Alert = [this](const std::string& message) { alerts.push_back(message); };
        window->ChooseFile = [this](const std::string&, bool) { return chosenFile; };
        window->show();
        Settle(*window);
    }
    /// Runs `script` inside the modal loop of the dialog that `open` shows.
    void WhileShown(std::function<void(platform::TForm&, Fl_Window&)> script,
                    const std::function<void()>& open) {
        pending = std::move(script);
        ran = false;
        Fl::add_timeout(
            0.05,
            [](void* data) {
                auto* self = static_cast<DesignerGuiTest*>(data);
                platform::TForm* shown = TFltkBackend::ActiveForm();
                ASSERT_NE(shown, nullptr);
                Fl_Window* dialog = TFltkBackend::WindowOf(*shown);
                ASSERT_NE(dialog, nullptr);
                // A window of its own, not a subwindow of the designer's (clicks would miss it).
                EXPECT_EQ(dialog->parent(), nullptr);
                Settle(*dialog);
                ran = true;
                self->pending(*shown, *dialog);
            },
            this);
        open();
        EXPECT_TRUE(ran);
    }
    /// A click on the form at form coordinates.
    void ClickForm(int x, int y, int button = FL_LEFT_MOUSE, int clicks = 0) {
        ClickAt(*window, window->Canvas().x() + x, window->Canvas().y() + y, button, clicks);
    }
    void PlaceWithClicks(const std::string& className, int x, int y) {
        Fl_Button* button = window->PaletteButton(className);
        ASSERT_NE(button, nullptr) << className;
        ClickWidget(*window, *button);
        EXPECT_EQ(window->Armed(), className);
        ClickForm(x, y);
        EXPECT_EQ(window->Armed(), "");
        EXPECT_EQ(button->value(), 0);
    }
    std::string Stored(const std::string& component, const std::string& property) {
        TComponent* c = doc->Root().FindComponent(component);
        if (c == nullptr) return "<no " + component + ">";
        for (const TPropertyRow& row : doc->Properties(*c))
            if (row.name == property) return row.value;
        return "<no " + property + ">";
    }

    std::unique_ptr<TDesignDocument> doc;
    std::unique_ptr<TDesignerWindow> window;
    std::vector<std::string> alerts;
    std::string chosenFile;
    std::function<void(platform::TForm&, Fl_Window&)> pending;
    static inline bool ran = false;
};

TEST_F(DesignerGuiTest, PaletteShowsOnePagePerRegistrationWithTheClassesInOrder) {
    Fl_Tabs& palette = window->Palette();
    ASSERT_EQ(palette.children(), 1);
    EXPECT_STREQ(palette.child(0)->label(), "Zembrol");
    auto* page = palette.child(0)->as_group();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->children(), 2);
    EXPECT_STREQ(page->child(0)->tooltip(), "TKalmanFiltering");
    EXPECT_STREQ(page->child(1)->tooltip(), "TLowPassFilter");
    EXPECT_LT(page->child(0)->x(), page->child(1)->x());
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(page->child(i)->image(), nullptr);
        EXPECT_EQ(page->child(i)->image()->w(), 24);
        EXPECT_EQ(page->child(i)->image()->h(), 24);
    }
    EXPECT_STREQ(window->label(), "Untitled - Zembrol Designer");
}

TEST_F(DesignerGuiTest, PlaceEditWithEachVerbSaveAndReopen) {
    PlaceWithClicks("TKalmanFiltering", 60, 50);
    PlaceWithClicks("TLowPassFilter", 160, 50);
    ASSERT_EQ(doc->ComponentCount(), 2);
    TComponent* kalman = doc->Root().FindComponent("KalmanFiltering1");
    TComponent* lowpass = doc->Root().FindComponent("LowPassFilter1");
    ASSERT_NE(kalman, nullptr);
    ASSERT_NE(lowpass, nullptr);
    EXPECT_EQ(doc->PositionOf(*kalman), (DesignPosition{48, 40}));  // 60 - 14, 50 - 14 on the 8 px grid
    EXPECT_EQ(doc->Selected(), lowpass);
    EXPECT_STREQ(window->label(), "Untitled * - Zembrol Designer");

    // Drag the low-pass filter to another place.
    Press(*window, FL_PUSH, window->Canvas().x() + 160, window->Canvas().y() + 50, FL_LEFT_MOUSE);
    Press(*window, FL_DRAG, window->Canvas().x() + 200, window->Canvas().y() + 90, FL_LEFT_MOUSE);
    Press(*window, FL_RELEASE, window->Canvas().x() + 200, window->Canvas().y() + 90, FL_LEFT_MOUSE);
    EXPECT_EQ(doc->PositionOf(*lowpass), (DesignPosition{184, 80}));  // 186, 76 on the grid

    // The context menu offers the editor's verb; the dialog is driven to Apply with new values.
    std::vector<std::string> offered;
    window->PopupMenu = [&](const Fl_Menu_Item* items, int, int) -> const Fl_Menu_Item* {
        const Fl_Menu_Item* verb = nullptr;
        for (const Fl_Menu_Item* item = items; item->label() != nullptr; ++item) {
            offered.push_back(item->label());
            if (std::string(item->label()).rfind("Edit ", 0) == 0) verb = item;
        }
        return verb;
    };
    WhileShown(
        [](platform::TForm& dialog, Fl_Window& shown) {
            EXPECT_STREQ(shown.label(), "Form1.LowPassFilter1 - Редактор компонента");
            ClickControl(shown, *dialog.FindControl<platform::TRadioButton>("LowPassFiltering"));
            TypeInto(dialog, "BandWidth", "0.3");
            auto* resolution = static_cast<Fl_Choice*>(
                TFltkBackend::WidgetOf(*dialog.FindControl<platform::TComboBox>("FrequencyResolution")));
            resolution->value(4);
            resolution->do_callback();
            ClickControl(shown, *dialog.FindControl<platform::TButton>("Apply"));
        },
        [&] { ClickForm(200, 90, FL_RIGHT_MOUSE); });
    EXPECT_EQ(offered, (std::vector<std::string>{"Edit LowPassFilter", "Preview", "Rename...", "Delete",
                                                 "Cut", "Copy", "Paste"}));
    EXPECT_EQ(Stored("LowPassFilter1", "Mode"), "mdLowPassFilter");
    EXPECT_EQ(Stored("LowPassFilter1", "BandWidth"), "0.3");
    EXPECT_EQ(Stored("LowPassFilter1", "FrequencyResolution"), "5");
    EXPECT_EQ(window->PropertyList().ShownValue("BandWidth"), "0.3");  // the list follows the dialog

    // A double click runs Edit: verb 0 of the Kalman filter's editor.
    WhileShown(
        [](platform::TForm& dialog, Fl_Window& shown) {
            EXPECT_STREQ(shown.label(),
                         "Form1.KalmanFiltering1 - Редактор компонента \"Калмановская фильтрация\"");
            ClickControl(shown, *dialog.FindControl<platform::TRadioButton>("MovingAverage"));
            TypeInto(dialog, "Exponent", "4");
            TypeInto(dialog, "SizeTeaching", "16");
            ClickControl(shown, *dialog.FindControl<platform::TButton>("Apply"));
        },
        [&] {
            ClickForm(60, 50);
            ClickForm(60, 50, FL_LEFT_MOUSE, 1);
        });
    EXPECT_EQ(Stored("KalmanFiltering1", "Mode"), "mdMovingaverage");
    EXPECT_EQ(Stored("KalmanFiltering1", "FilterExponent"), "4");
    EXPECT_EQ(Stored("KalmanFiltering1", "SizeTeachingSequence"), "16");
    EXPECT_TRUE(alerts.empty());

    // The property list writes through the setter and shows what was stored.
    EXPECT_EQ(window->PropertyList().Shown(), kalman);
    auto* exponent = static_cast<Fl_Input*>(window->PropertyList().ValueWidget("FilterExponent"));
    ASSERT_NE(exponent, nullptr);
    exponent->value("5");
    exponent->do_callback();
    EXPECT_EQ(Stored("KalmanFiltering1", "FilterExponent"), "5");
    EXPECT_EQ(window->PropertyList().ShownValue("FilterExponent"), "5");
    Screenshot(*window, "designer-form.png");

    // Save As through the menu, then reopen in a fresh designer and check every stored value.
    chosenFile = ShotPath("designer-saved");
    const Fl_Menu_Item* saveAs = window->MenuBar().find_item("&File/Save &As...");
    ASSERT_NE(saveAs, nullptr);
    window->MenuBar().picked(saveAs);
    const std::string file = chosenFile + ".zfm";
    ASSERT_EQ(doc->FileName(), file) << (alerts.empty() ? "" : alerts.back());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_STREQ(window->label(), "designer-saved.zfm - Zembrol Designer");
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("  object LowPassFilter1: TLowPassFilter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Left = 184\n    Top = 80\n"), std::string::npos) << text;

    Open();
    ASSERT_TRUE(window->OpenForm(file));
    EXPECT_STREQ(window->label(), "designer-saved.zfm - Zembrol Designer");
    EXPECT_EQ(Stored("LowPassFilter1", "Mode"), "mdLowPassFilter");
    EXPECT_EQ(Stored("LowPassFilter1", "BandWidth"), "0.3");
    EXPECT_EQ(Stored("LowPassFilter1", "FrequencyResolution"), "5");
    EXPECT_EQ(Stored("KalmanFiltering1", "Mode"), "mdMovingaverage");
    EXPECT_EQ(Stored("KalmanFiltering1", "FilterExponent"), "5");
    EXPECT_EQ(Stored("KalmanFiltering1", "SizeTeachingSequence"), "16");
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("LowPassFilter1")), (DesignPosition{184, 80}));
    ClickForm(200, 90);
    EXPECT_EQ(window->PropertyList().ShownValue("BandWidth"), "0.3");
    Screenshot(*window, "designer-reopened.png");
}

// The real message box: the dialog's conversion error reaches the user as an alert.
TEST_F(DesignerGuiTest, ConversionErrorOfADialogIsShownNotThrown) {
    window->Alert = [](const std::string& message) { fl_alert("%s", message.c_str()); };
    PlaceWithClicks("TKalmanFiltering", 60, 50);
    static std::string shownMessage;
    shownMessage.clear();
    WhileShown(
        [](platform::TForm& dialog, Fl_Window& shown) {
            TypeInto(dialog, "Exponent", "four");
            Fl::add_timeout(0.1, [](void*) {
                Fl_Window* box = Fl::modal();
                ASSERT_NE(box, nullptr);
                for (int i = 0; i < box->children(); ++i)
                    if (const char* text = box->child(i)->label();
                        text != nullptr && std::strchr(text, '\'') != nullptr)
                        shownMessage = text;
                Fl_Button* close = FindButton(*box, "Close");
                ASSERT_NE(close, nullptr);
                ClickWidget(*box, *close);
            });
            ClickControl(shown, *dialog.FindControl<platform::TButton>("Apply"));
        },
        [&] { ClickForm(60, 50, FL_LEFT_MOUSE, 1); });
    EXPECT_NE(shownMessage.find("'four'"), std::string::npos) << shownMessage;
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(Stored("KalmanFiltering1", "FilterExponent"), "2");
}

TEST_F(DesignerGuiTest, RenameAndDeleteFromTheContextMenu) {
    PlaceWithClicks("TLowPassFilter", 60, 50);
    window->AskText = [](const std::string&, const std::string&) {
        return std::optional<std::string>("Smoother");
    };
    const char* pick = "Rename...";
    window->PopupMenu = [&](const Fl_Menu_Item* items, int, int) -> const Fl_Menu_Item* {
        for (const Fl_Menu_Item* item = items; item->label() != nullptr; ++item)
            if (std::string(item->label()) == pick) return item;
        return nullptr;
    };
    ClickForm(60, 50, FL_RIGHT_MOUSE);
    EXPECT_EQ(doc->Components(0)->Name(), "Smoother");
    EXPECT_EQ(window->PropertyList().ShownValue("Name"), "Smoother");
    window->AskText = [](const std::string&, const std::string&) { return std::optional<std::string>("1x"); };
    ClickForm(60, 50, FL_RIGHT_MOUSE);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "'1x' is not a valid component name");
    pick = "Delete";
    ClickForm(60, 50, FL_RIGHT_MOUSE);
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_EQ(window->PropertyList().ShownValue("Name"), "Form1");
}

// The real question box: Cancel keeps the window and the changes, Discard closes it.
TEST_F(DesignerGuiTest, ClosingWithUnsavedChangesAsksFirst) {
    window->AskSave = [](const std::string& question) {
        return fl_choice("%s", "Cancel", "Save", "Discard", question.c_str());
    };
    PlaceWithClicks("TLowPassFilter", 60, 50);
    static std::string answer;
    static std::string question;
    static bool shot = false;
    auto answerLater = [] {
        Fl::add_timeout(0.1, [](void*) {
            Fl_Window* box = Fl::modal();
            ASSERT_NE(box, nullptr);
            Settle(*box);
            for (int i = 0; i < box->children(); ++i)
                if (box->child(i)->label() != nullptr &&
                    std::string(box->child(i)->label()).find("unsaved") != std::string::npos)
                    question = box->child(i)->label();
            if (!shot) {
                Screenshot(*box, "designer-unsaved.png");
                shot = true;
            }
            Fl_Button* button = FindButton(*box, answer);
            ASSERT_NE(button, nullptr) << answer;
            ClickWidget(*box, *button);
        });
    };
    answer = "Cancel";
    answerLater();
    Fl::handle(FL_CLOSE, window.get());  // what the close box sends
    EXPECT_EQ(question, "The form Form1 has unsaved changes. Save them?");
    EXPECT_TRUE(window->shown());
    EXPECT_EQ(doc->ComponentCount(), 1);

    answer = "Discard";
    answerLater();
    Fl::handle(FL_CLOSE, window.get());
    EXPECT_FALSE(window->shown());
}

TEST_F(DesignerGuiTest, SaveAnswerSavesBeforeNewForm) {
    PlaceWithClicks("TKalmanFiltering", 60, 50);
    int asked = 0;
    window->AskSave = [&](const std::string&) {
        ++asked;
        return 1;  // Save
    };
    chosenFile = ShotPath("designer-asked.zfm");
    std::filesystem::remove(chosenFile);
    EXPECT_TRUE(window->NewForm());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(ReadText(chosenFile).find("object KalmanFiltering1: TKalmanFiltering"), std::string::npos);
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_TRUE(window->NewForm());  // nothing to lose: no question
    EXPECT_EQ(asked, 1);
    // A save that the user cancels keeps the form.
    PlaceWithClicks("TKalmanFiltering", 60, 50);
    doc->SaveAs(chosenFile);
    doc->Move(*doc->Components(0), {100, 100});
    EXPECT_TRUE(window->OpenForm(chosenFile));
    chosenFile.clear();
    window->AskSave = [](const std::string&) { return 1; };
    PlaceWithClicks("TLowPassFilter", 100, 100);
    doc->New();
    PlaceWithClicks("TLowPassFilter", 100, 100);
    EXPECT_FALSE(window->Quit());  // Save chosen, then the file chooser cancelled
    EXPECT_TRUE(window->shown());
}

TEST_F(DesignerGuiTest, DialogHelpOpensTheShippedPageOverTheDialog) {
    PlaceWithClicks("TLowPassFilter", 60, 50);
    static bool helpSeen = false;
    helpSeen = false;
    WhileShown(
        [](platform::TForm& dialog, Fl_Window& shown) {
            Fl::add_timeout(0.2, [](void*) {
                THelpViewer& help = *DesignerEnvironment::help;
                ASSERT_NE(help.Dialog(), nullptr);
                EXPECT_TRUE(help.Dialog()->visible());
                EXPECT_EQ(std::filesystem::path(help.ShownPage()).filename(), "LowPassFilterHelp-40.html");
                Fl_Window* viewer = Fl::modal();
                ASSERT_NE(viewer, nullptr);
                EXPECT_EQ(viewer, Fl::first_window());
                Screenshot(*viewer, "designer-help.png");
                helpSeen = true;
                help.Dialog()->hide();
            });
            ClickControl(shown, *dialog.FindControl<platform::TButton>("Help"));
            EXPECT_TRUE(helpSeen);
            EXPECT_TRUE(shown.shown());
            dialog.SetModalResult(platform::mrCancel);
        },
        [&] { ClickForm(60, 50, FL_LEFT_MOUSE, 1); });
    EXPECT_TRUE(helpSeen);
}

// One session, both dialogs' help in turn: Back in the Kalman page's viewer stays on that page (a
// shared viewer went back to the low-pass page under the Kalman title).
TEST_F(DesignerGuiTest, EachHelpPageHasAViewerOfItsOwn) {
    PlaceWithClicks("TLowPassFilter", 60, 50);
    PlaceWithClicks("TKalmanFiltering", 160, 50);
    static std::vector<std::string> seen;
    seen.clear();
    // Clicks Help in the dialog and, once the viewer is up, records its title and text before and after
    // a click on its Back button, then closes it.
    static auto helpAndBack = [](platform::TForm& dialog, Fl_Window& shown) {
        Fl::add_timeout(0.2, [](void*) {
            Fl_Help_Dialog* viewer = DesignerEnvironment::help->Dialog();
            Fl_Window* window = Fl::modal();
            ASSERT_NE(viewer, nullptr);
            ASSERT_NE(window, nullptr);
            Settle(*window);
            Fl_Button* back = FindButton(*window, "@<-");
            ASSERT_NE(back, nullptr);
            const auto record = [&] {
                const std::string text = viewer->value() != nullptr ? viewer->value() : "";
                seen.push_back(std::string(window->label() != nullptr ? window->label() : "") + " | " +
                               (text.find("TKalmanFiltering") != std::string::npos ? "kalman page"
                                : text.find("TLowPassFilter") != std::string::npos ? "low-pass page"
                                                                                   : "other page"));
            };
            record();
            ClickWidget(*window, *back);
            Settle(*window);
            record();
            viewer->hide();
        });
        ClickControl(shown, *dialog.FindControl<platform::TButton>("Help"));
        dialog.SetModalResult(platform::mrCancel);
    };
    WhileShown(helpAndBack, [&] { ClickForm(60, 50, FL_LEFT_MOUSE, 1); });
    WhileShown(helpAndBack, [&] { ClickForm(160, 50, FL_LEFT_MOUSE, 1); });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Редактор фильтра нижних частот | low-pass page",
                        "Редактор фильтра нижних частот | low-pass page",
                        "Редактор калмановской фильтрации | kalman page",
                        "Редактор калмановской фильтрации | kalman page",
                    }));
}

// A page that is not there is reported, also from a dialog's Help button, and the dialog stays open.
TEST_F(DesignerGuiTest, AMissingHelpPageIsReported) {
    static THelpViewer* missing = nullptr;
    THelpViewer viewer({"/nonexistent/help", ZEMBROL_HELP_DIR});
    missing = &viewer;
    std::vector<std::string> messages;
    viewer.Alert = [&](const std::string& message) { messages.push_back(message); };
    EXPECT_FALSE(viewer.Show("PloventHelp.hlp", 99));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "No help for PloventHelp.hlp, context 99: the page PloventHelp-99.html is in none of "
              "/nonexistent/help, " ZEMBROL_HELP_DIR);
    EXPECT_EQ(viewer.Dialog(), nullptr);

    THelpViewer none({"/nonexistent/help"});
    missing = &none;
    none.Alert = viewer.Alert;
    auto previous = platform::Application().SetHelpHandler(
        [](const std::string& file, int context) { return missing->Show(file, context); });
    PlaceWithClicks("TKalmanFiltering", 60, 50);
    WhileShown(
        [](platform::TForm& dialog, Fl_Window& shown) {
            ClickControl(shown, *dialog.FindControl<platform::TButton>("Help"));
            EXPECT_TRUE(shown.shown());
            dialog.SetModalResult(platform::mrCancel);
        },
        [&] { ClickForm(60, 50, FL_LEFT_MOUSE, 1); });
    platform::Application().SetHelpHandler(std::move(previous));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              "No help for PloventHelp.hlp, context 1010: the page PloventHelp-1010.html is in none "
              "of /nonexistent/help");
}

}  // namespace
}  // namespace zembrol::designer

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zembrol::designer::DesignerEnvironment);
    Fl::scheme(zembrol::platform::TFltkBackend::kScheme);
    return RUN_ALL_TESTS();
}
