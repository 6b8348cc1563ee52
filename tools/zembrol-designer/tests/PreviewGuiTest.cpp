// The designer's preview on screen (run under Xvfb by xvfb-test.sh): opened from a component's
// context menu, redrawn after a property edit (screenshots compared), a long run cancelled by the
// next edit, series files with their errors, and a form that the preview leaves as it was. The
// README's screenshot of the preview beside a dialog lands in $ZEMBROL_SCREENSHOT_DIR.
// GoogleTest first: X11's headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>
// X11 and FLTK after it.
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fltk/FltkBackend.hpp"
#include "platform/forms/Forms.hpp"
#include "tests/support/FltkScreen.hpp"
#include "tests/support/TempPath.hpp"
#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/DesignerWindow.hpp"
#include "tools/zembrol-designer/FormCanvas.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"
#include "tools/zembrol-designer/PreviewWindow.hpp"
#include "tools/zembrol-designer/PropertyList.hpp"

namespace zembrol::designer {
namespace {

using platform::TFltkBackend;

class PreviewEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        packages = new TPackageLoader;
        packages->Load(ZEMBROL_PACKAGE_PATH);
        fltk = new TFltkBackend;
        platform::SetFormBackend(fltk);
    }
    void TearDown() override {
        platform::SetFormBackend(nullptr);
        delete fltk;
        delete packages;
    }
    static inline TPackageLoader* packages = nullptr;
    static inline TFltkBackend* fltk = nullptr;
};

// The pixels of a window as the screen shows them (RGB rows).
std::vector<unsigned char> Pixels(Fl_Window& window) {
    screen::Settle(window);
    window.make_current();
    unsigned char* rgb = fl_read_image(nullptr, 0, 0, window.w(), window.h());
    std::vector<unsigned char> pixels;
    if (rgb != nullptr) pixels.assign(rgb, rgb + static_cast<std::size_t>(window.w()) * window.h() * 3);
    delete[] rgb;
    return pixels;
}

std::size_t DifferingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        differ += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return differ;
}

std::string WriteFile(const std::string& name, const std::string& text) {
    static const test_support::TTempPath dir("zembrol-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir.Path());
    const std::string path = dir.Path().string() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

class PreviewGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fl::add_timeout(60.0, [](void*) {
            std::fprintf(stderr, "watchdog: the preview did not finish\n");
            std::_Exit(3);
        });
        doc = std::make_unique<TDesignDocument>(platform::PalettePages());
        window = std::make_unique<TDesignerWindow>(*doc, *PreviewEnvironment::packages);
        window->Alert = [this](const std::string& message) { alerts.push_back(message); };
        window->show();
        screen::Settle(*window);
    }
    void TearDown() override {
        Fl::remove_timeout(nullptr);
        window.reset();
        doc.reset();
        EXPECT_TRUE(alerts.empty()) << alerts.front();
    }
    /// Handles events until `done` holds; false after 20 s.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            Fl::wait(0.01);
        }
        return true;
    }
    /// Opens the preview through the component's context menu, as a user does.
    TPreviewWindow* PreviewThroughMenu(TComponent& component, std::vector<std::string>* offered = nullptr) {
        window->PopupMenu = [offered](const Fl_Menu_Item* items, int, int) -> const Fl_Menu_Item* {
            const Fl_Menu_Item* preview = nullptr;
            for (const Fl_Menu_Item* item = items; item->label() != nullptr; ++item) {
                if (offered) offered->push_back(item->label());
                if (std::string(item->label()) == "Preview") preview = item;
            }
            return preview;
        };
        const DesignPosition at = doc->PositionOf(component);
        screen::ClickAt(*window, window->Canvas().x() + at.left + 14, window->Canvas().y() + at.top + 14,
                        FL_RIGHT_MOUSE);
        TPreviewWindow* preview = window->PreviewComponent(component);  // the one the menu opened
        EXPECT_NE(preview, nullptr);
        if (preview == nullptr) return nullptr;
        EXPECT_TRUE(preview->shown());
        EXPECT_EQ(preview->parent(), nullptr);  // a window of its own
        EXPECT_TRUE(PumpUntil([&] { return preview->CompletedRuns() >= 1; }));
        return preview;
    }
    /// Sets a property through the property list's widget, as typing it and pressing Enter does.
    void EditInList(TComponent& component, const std::string& property, const std::string& value) {
        doc->Select(&component);
        Fl_Widget* widget = window->PropertyList().ValueWidget(property);
        ASSERT_NE(widget, nullptr) << property;
        if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) {
            const int index = choice->find_index(value.c_str());
            ASSERT_GE(index, 0) << value;
            choice->value(index);
        } else {
            static_cast<Fl_Input*>(widget)->value(value.c_str());
        }
        widget->do_callback();
    }

    std::unique_ptr<TDesignDocument> doc;
    std::unique_ptr<TDesignerWindow> window;
    std::vector<std::string> alerts;
};

TEST_F(PreviewGuiTest, MenuOpensAPreviewThatRedrawsAfterAPropertyEdit) {
    TComponent* filter = doc->Place("TLowPassFilter", {40, 32});
    std::vector<std::string> offered;
    TPreviewWindow* preview = PreviewThroughMenu(*filter, &offered);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(offered, (std::vector<std::string>{"Edit LowPassFilter", "Preview", "Rename...", "Delete",
                                                 "Cut", "Copy", "Paste"}));
    EXPECT_STREQ(preview->label(), "Preview of LowPassFilter1 (TLowPassFilter)");
    EXPECT_EQ(preview->Series().size(), 1024u);  // the demo series
    EXPECT_NE(preview->ShownSettings().find("Mode mdSubtractionNoise"), std::string::npos);
    const std::vector<unsigned char> before = Pixels(*preview);
    ASSERT_FALSE(before.empty());

    EditInList(*filter, "Mode", "mdLowPassFilter");
    ASSERT_TRUE(PumpUntil([&] { return preview->CompletedRuns() == 2; }));
    EXPECT_NE(preview->ShownSettings().find("Mode mdLowPassFilter"), std::string::npos);
    const std::vector<unsigned char> after = Pixels(*preview);
    // Another curve, another spectrum highlight, another title: far more than a few pixels.
    EXPECT_GT(DifferingPixels(before, after), before.size() / 3 / 100);
    EXPECT_TRUE(screen::Screenshot(*preview, "preview-lowpass.png"));

    // The menu again raises the same window.
    EXPECT_EQ(window->PreviewComponent(*filter), preview);

    // A Kalman filter previews its own panels.
    TComponent* kalman = doc->Place("TKalmanFiltering", {120, 32});
    TPreviewWindow* second = PreviewThroughMenu(*kalman);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, preview);
    ASSERT_TRUE(second->View().Figure().has_value());
    EXPECT_NE(second->View().Figure()->Find("curvature"), nullptr);  // order 2
    EditInList(*kalman, "FilterExponent", "1");
    ASSERT_TRUE(PumpUntil([&] { return second->CompletedRuns() == 2; }));
    EXPECT_EQ(second->View().Figure()->Find("curvature"), nullptr);
    EXPECT_NE(second->View().Figure()->Find("slope"), nullptr);
}

TEST_F(PreviewGuiTest, ALongRunIsCancelledByTheNextEdit) {
    // A series above the quick limit: the run reports progress and yields; an edit at its first
    // report cancels it and the preview starts over with the new value.
    std::string text;
    for (int t = 0; t < 1 << 18; ++t)
        text += std::to_string(std::sin(t * 0.01) + 0.1 * std::sin(t * 1.7)) + "\n";
    const std::string series = WriteFile("long.txt", text);
    struct Case {
        const char* className;
        const char* property;
        const char* value;
        const char* shown;
    };
    for (const Case& c : {Case{"TLowPassFilter", "BandWidth", "0.3", "BandWidth 0.3"},
                          Case{"TKalmanFiltering", "SizeTeachingSequence", "7", "SizeTeachingSequence 7"}}) {
        SCOPED_TRACE(c.className);
        TComponent* component = doc->Place(c.className, {40, 32});
        TPreviewWindow* preview = PreviewThroughMenu(*component);
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->LoadSeries(series));
        EXPECT_EQ(preview->Series().size(), std::size_t{1} << 18);
        int reports = 0;
        preview->OnProgress = [&](double) {
            if (reports++ == 0) EditInList(*component, c.property, c.value);
        };
        const int completed = preview->CompletedRuns();
        preview->RunNow();
        EXPECT_FALSE(preview->Running());
        EXPECT_EQ(preview->CancelledRuns(), 1);
        EXPECT_EQ(preview->CompletedRuns(), completed + 1);
        EXPECT_NE(preview->ShownSettings().find(c.shown), std::string::npos) << preview->ShownSettings();
        EXPECT_GT(reports, 1);  // the second run reported too
        preview->OnProgress = nullptr;
        // The edit was taken up by the restart: no further run follows.
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        EXPECT_EQ(preview->CompletedRuns(), completed + 1);
        EXPECT_EQ(preview->CancelledRuns(), 1);
        preview->hide();
        doc->Delete(*component);
    }
}

TEST_F(PreviewGuiTest, QuitDuringALongRunStopsItAtOnce) {
    std::string text;
    for (int t = 0; t < 1 << 18; ++t) text += std::to_string(std::sin(t * 0.01)) + "\n";
    const std::string series = WriteFile("quit.txt", text);
    for (const char* className : {"TLowPassFilter", "TKalmanFiltering"}) {
        SCOPED_TRACE(className);
        window->show();
        TComponent* component = doc->Place(className, {40, 32});
        TPreviewWindow* preview = PreviewThroughMenu(*component);
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->LoadSeries(series));
        window->AskSave = [](const std::string&) { return 2; };  // Discard
        int reports = 0;
        preview->OnProgress = [&](double) {
            if (reports++ == 0) {
                EXPECT_TRUE(window->Quit());
            }
        };
        const int completed = preview->CompletedRuns();
        preview->RunNow();
        EXPECT_EQ(reports, 1);  // no report after the quit: the run ended at the next one
        EXPECT_EQ(preview->CompletedRuns(), completed);
        EXPECT_FALSE(preview->Running());
        EXPECT_FALSE(preview->shown());
        EXPECT_FALSE(window->shown());
        EXPECT_EQ(Fl::first_window(), nullptr);  // Fl::run returns
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
        EXPECT_EQ(preview->CompletedRuns(), completed);  // and nothing starts again
        doc->New();
    }
}

// The run goes on while an editor's modal dialog is open: the dialog opens at the run's first
// report, and the run ends (and its figure shows) before the dialog closes.
TEST_F(PreviewGuiTest, ARunGoesOnWhileAnEditorsDialogIsOpen) {
    std::string text;
    for (int t = 0; t < 1 << 18; ++t) text += std::to_string(std::sin(t * 0.01)) + "\n";
    const std::string series = WriteFile("modal.txt", text);
    TComponent* component = doc->Place("TLowPassFilter", {40, 32});
    TPreviewWindow* preview = PreviewThroughMenu(*component);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->LoadSeries(series));
    static struct {
        TDesignerWindow* window;
        TComponent* component;
        TPreviewWindow* preview;
        int before = 0, inDialog = -1;
        bool opened = false;
        std::string status;
    } s;
    s = {window.get(), component, preview, preview->CompletedRuns(), -1, false, {}};
    preview->OnProgress = [](double) {
        if (std::exchange(s.opened, true)) return;
        Fl::add_timeout(0.0, [](void*) {
            Fl::add_timeout(0.05, [](void*) {
                platform::TForm* dialog = TFltkBackend::ActiveForm();
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(PumpUntil([] { return s.preview->CompletedRuns() > s.before; }));
                s.inDialog = s.preview->CompletedRuns();
                s.status = s.preview->StatusText();
                EXPECT_TRUE(screen::Screenshot(*s.preview, "preview-beside-a-modal-dialog.png"));
                dialog->SetModalResult(platform::mrCancel);
            });
            s.window->EditComponent(*s.component);
        });
    };
    preview->RunNow();
    EXPECT_TRUE(s.opened);
    EXPECT_EQ(s.inDialog, s.before + 1);  // the long run, to its end, while the dialog was open
    EXPECT_NE(s.status.find("modal.txt (262144 samples): ran in"), std::string::npos) << s.status;
    preview->OnProgress = nullptr;
}

TEST_F(PreviewGuiTest, NaNSamplesAreSaidInThePanelsAndTheStatusLine) {
    for (const char* className : {"TLowPassFilter", "TKalmanFiltering"}) {
        SCOPED_TRACE(className);
        TComponent* component = doc->Place(className, {40, 32});
        TPreviewWindow* preview = PreviewThroughMenu(*component);
        ASSERT_NE(preview, nullptr);
        const int runs = preview->CompletedRuns();
        ASSERT_TRUE(preview->LoadSeries(WriteFile("nan.txt", "1\n2\n3\nnan\n5\n4\nnan\n2\n")));
        preview->RunNow();
        ASSERT_EQ(preview->CompletedRuns(), runs + 1);
        EXPECT_NE(preview->StatusText().find("2 NaN samples (the first at 3)"), std::string::npos)
            << preview->StatusText();
        ASSERT_TRUE(preview->View().Figure().has_value());
        int notes = 0;
        for (const auto& part : preview->View().Figure()->Parts()) notes += part.name == "note";
        if (std::string(className) == "TLowPassFilter") {
            EXPECT_EQ(notes, 0);  // filled across the gaps: the curves are there
            EXPECT_NE(preview->StatusText().find("filled linearly across their gaps"), std::string::npos);
            const plot::PanelFrame* series = preview->View().Figure()->Find("series");
            EXPECT_TRUE(std::isfinite(series->y.lo) && std::isfinite(series->y.hi));
            // Nothing finite to fill from: the panels say why they are empty.
            ASSERT_TRUE(preview->LoadSeries(WriteFile("all-nan.txt", "nan\nnan\nnan\n")));
            preview->RunNow();
            notes = 0;
            for (const auto& part : preview->View().Figure()->Parts()) notes += part.name == "note";
            EXPECT_EQ(notes, 2);  // the series and the spectrum
            EXPECT_NE(preview->StatusText().find("no finite sample"), std::string::npos)
                << preview->StatusText();
            EXPECT_TRUE(screen::Screenshot(*preview, "preview-nan-only.png"));
        } else {
            EXPECT_EQ(notes, 0);  // stepped over: the curves are there
            EXPECT_NE(preview->StatusText().find("taken as missing"), std::string::npos);
            const plot::PanelFrame* value = preview->View().Figure()->Find("value");
            EXPECT_TRUE(std::isfinite(value->y.lo) && std::isfinite(value->y.hi));
        }
        EXPECT_TRUE(screen::Screenshot(*preview, std::string("preview-nan-") + className + ".png"));
        preview->UseDemoSeries();
        preview->RunNow();
        notes = 0;
        for (const auto& part : preview->View().Figure()->Parts()) notes += part.name == "note";
        EXPECT_EQ(notes, 0);
        preview->hide();
        doc->Delete(*component);
    }
}

TEST_F(PreviewGuiTest, TheWheelZoomsADragPansAndHomeShowsTheWholeSeries) {
    TComponent* component = doc->Place("TKalmanFiltering", {40, 32});
    TPreviewWindow* preview = PreviewThroughMenu(*component);
    ASSERT_NE(preview, nullptr);
    const plot::PanelFrame* value = preview->View().Figure()->Find("value");
    ASSERT_NE(value, nullptr);
    const double whole = value->x.hi - value->x.lo;
    // Four notches up over the middle of the panel, as a mouse wheel sends them.
    const int mx = preview->View().x() + static_cast<int>(value->area.x + value->area.w / 2);
    const int my = preview->View().y() + static_cast<int>(value->area.y + value->area.h / 2);
    for (int notch = 0; notch < 4; ++notch) {
        Fl::e_x = mx;
        Fl::e_y = my;
        Fl::e_dy = -1;
        Fl::handle(FL_MOUSEWHEEL, preview);
    }
    ASSERT_FALSE(preview->Window().Whole());
    const double width = preview->Window().last - preview->Window().first;
    EXPECT_NEAR(width, whole * 0.8 * 0.8 * 0.8 * 0.8, 1e-6 * whole);
    value = preview->View().Figure()->Find("value");
    EXPECT_DOUBLE_EQ(value->x.lo, preview->Window().first);
    EXPECT_TRUE(screen::Screenshot(*preview, "preview-zoomed.png"));
    // A drag to the left shows later samples.
    const double first = preview->Window().first;
    screen::Press(*preview, FL_PUSH, mx, my, FL_LEFT_MOUSE);
    screen::Press(*preview, FL_DRAG, mx - 100, my, FL_LEFT_MOUSE);
    screen::Press(*preview, FL_RELEASE, mx - 100, my, FL_LEFT_MOUSE);
    EXPECT_GT(preview->Window().first, first);
    EXPECT_NEAR(preview->Window().last - preview->Window().first, width, 1e-6 * whole);
    screen::Stroke(*preview, XK_Home);
    EXPECT_TRUE(preview->Window().Whole());
    EXPECT_DOUBLE_EQ(
        preview->View().Figure()->Find("value")->x.hi - preview->View().Figure()->Find("value")->x.lo, whole);
}

TEST_F(PreviewGuiTest, TheKalmanWarmUpIsLeftOutOfTheCurves) {
    TComponent* component = doc->Place("TKalmanFiltering", {40, 32});
    EditInList(*component, "FilterExponent", "3");
    TPreviewWindow* preview = PreviewThroughMenu(*component);
    ASSERT_NE(preview, nullptr);
    // Far from 0: a flat zero line over the first samples would stretch the value axis down to it.
    std::string text;
    for (int t = 0; t < 150; ++t) text += std::to_string(1000 + 5 * std::sin(t * 0.05)) + "\n";
    ASSERT_TRUE(preview->LoadSeries(WriteFile("offset.txt", text)));
    preview->RunNow();
    const plot::PanelFrame* value = preview->View().Figure()->Find("value");
    ASSERT_NE(value, nullptr);
    EXPECT_GT(value->y.lo, 900);
    EXPECT_TRUE(screen::Screenshot(*preview, "preview-kalman-warm-up.png"));
}

// Real recordings Debian ships, written by real-series.py: the Mauna Loa CO2 weekly means with their
// gaps (statsmodels), and scipy's ECG, long enough to run on the worker and to be zoomed into.
TEST_F(PreviewGuiTest, RealRecordingsWithGapsAndOfLength) {
    const std::string dir =
        (std::filesystem::path(WriteFile("real.txt", "")).parent_path() / "real").string();
    const std::string command = "/usr/bin/python3 " ZEMBROL_REAL_SERIES_SCRIPT " " + dir + " 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir + "/co2.txt"))
        GTEST_SKIP() << "no recordings: python3-statsmodels and python3-scipy are not installed";
    for (const char* className : {"TKalmanFiltering", "TLowPassFilter"}) {
        SCOPED_TRACE(className);
        TComponent* component = doc->Place(className, {40, 32});
        TPreviewWindow* preview = PreviewThroughMenu(*component);
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(preview->LoadSeries(dir + "/co2.txt"));
        preview->RunNow();
        EXPECT_NE(preview->StatusText().find("59 NaN samples (the first at 6)"), std::string::npos)
            << preview->StatusText();
        if (std::string(className) == "TKalmanFiltering") {
            // Stepped over: the estimate goes on through the gaps, on the scale of the data.
            const plot::PanelFrame* value = preview->View().Figure()->Find("value");
            EXPECT_GT(value->y.lo, 300);
            EXPECT_LT(value->y.hi, 400);
        }
        EXPECT_TRUE(screen::Screenshot(*preview, std::string("preview-co2-") + className + ".png"));
        if (std::string(className) == "TLowPassFilter" && std::filesystem::exists(dir + "/ecg.txt")) {
            ASSERT_TRUE(preview->LoadSeries(dir + "/ecg.txt"));
            const int runs = preview->CompletedRuns();
            preview->RunNow();  // 108000 samples: on the worker, with progress
            EXPECT_EQ(preview->CompletedRuns(), runs + 1);
            preview->ShowWindow({36000, 37080});  // three seconds at 360 Hz
            const plot::PanelFrame* series = preview->View().Figure()->Find("series");
            EXPECT_DOUBLE_EQ(series->x.lo, 36000);
            EXPECT_DOUBLE_EQ(series->x.hi, 37080);
            EXPECT_TRUE(screen::Screenshot(*preview, "preview-ecg-zoomed.png"));
        }
        preview->hide();
        doc->Delete(*component);
    }
}

TEST_F(PreviewGuiTest, SeriesFilesAndTheirErrors) {
    TComponent* filter = doc->Place("TKalmanFiltering", {40, 32});
    TPreviewWindow* preview = PreviewThroughMenu(*filter);
    ASSERT_NE(preview, nullptr);
    const std::string bad = WriteFile("bad.txt", "1\n2\n# a comment\nthree\n5\n");
    EXPECT_FALSE(preview->LoadSeries(bad));
    EXPECT_NE(preview->StatusText().find("bad.txt:4:"), std::string::npos) << preview->StatusText();
    EXPECT_EQ(preview->Series().size(), 1024u);  // still the demo series
    EXPECT_FALSE(preview->LoadSeries(WriteFile("empty.txt", "# nothing\n")));
    EXPECT_FALSE(preview->LoadSeries("/nonexistent/series.txt"));

    // The Series... button through the replaceable file chooser.
    preview->ChooseFile = [](const std::string&) { return WriteFile("good.txt", "1\n3\n2\n4\n6\n5\n7\n"); };
    Fl_Widget* button = nullptr;
    for (int i = 0; i < preview->children(); ++i)
        if (preview->child(i)->label() && std::string(preview->child(i)->label()) == "Series...")
            button = preview->child(i);
    ASSERT_NE(button, nullptr);
    screen::ClickAt(*preview, button->x() + button->w() / 2, button->y() + button->h() / 2);
    EXPECT_EQ(preview->Series().size(), 7u);
    ASSERT_TRUE(PumpUntil([&] { return preview->CompletedRuns() == 2; }));
    EXPECT_NE(preview->StatusText().find("good.txt (7 samples)"), std::string::npos) << preview->StatusText();
}

TEST_F(PreviewGuiTest, ThePreviewLeavesTheFormAsItWas) {
    TComponent* filter = doc->Place("TLowPassFilter", {40, 32});
    doc->SetPropertyText(*filter, "BandWidth", "0.25");
    doc->SaveAs(WriteFile("form.zfm", ""));
    ASSERT_FALSE(doc->IsModified());
    const std::vector<TPropertyRow> before = doc->Properties(*filter);

    TPreviewWindow* preview = PreviewThroughMenu(*filter);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->LoadSeries(WriteFile("s.txt", "1\n2\n30\n4\n5\n6\n7\n8\n")));
    preview->RunNow();
    preview->hide();
    EXPECT_FALSE(doc->IsModified());
    const std::vector<TPropertyRow> after = doc->Properties(*filter);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].value, before[i].value) << after[i].name;

    // Deleting the component hides its preview, which then holds no pointer to it.
    preview->show();
    doc->Delete(*filter);
    EXPECT_FALSE(preview->shown());
    EXPECT_EQ(preview->Component(), nullptr);
}

// The README's picture: the preview beside the component's dialog, the whole screen as one image.
TEST_F(PreviewGuiTest, ScreenshotBesideTheDialog) {
    TComponent* filter = doc->Place("TLowPassFilter", {40, 32});
    TPreviewWindow* preview = PreviewThroughMenu(*filter);
    ASSERT_NE(preview, nullptr);
    window->hide();
    static bool shot = false;
    shot = false;
    static TPreviewWindow* shown = preview;
    shown = preview;
    Fl::add_timeout(0.1, [](void*) {
        platform::TForm* form = TFltkBackend::ActiveForm();
        ASSERT_NE(form, nullptr);
        Fl_Window* dialog = TFltkBackend::WindowOf(*form);
        ASSERT_NE(dialog, nullptr);
        // Side by side on the 1024-pixel screen: the dialog at the right edge, the preview beside it.
        const int screenW = DisplayWidth(fl_display, fl_screen);
        dialog->position(screenW - dialog->w(), 0);
        shown->resize(0, 0, screenW - dialog->w() - 6, 500);
        screen::Settle(*dialog);
        screen::Settle(*shown);
        // The whole screen: both windows as a user sees them.
        const int w = screenW, h = std::min(DisplayHeight(fl_display, fl_screen), 500);
        XImage* image =
            XGetImage(fl_display, RootWindow(fl_display, fl_screen), 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long px = XGetPixel(image, x, y);
                unsigned char* out = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                out[0] = static_cast<unsigned char>((px >> 16) & 0xff);
                out[1] = static_cast<unsigned char>((px >> 8) & 0xff);
                out[2] = static_cast<unsigned char>(px & 0xff);
            }
        XDestroyImage(image);
        shot = screen::WritePng(screen::ShotPath("designer-preview.png"), rgb.data(), w, h);
        dialog->hide();  // Cancel: leaves the component as it was
    });
    window->RunVerb(*filter, 0);
    EXPECT_TRUE(shot);
}

}  // namespace
}  // namespace zembrol::designer

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zembrol::designer::PreviewEnvironment);
    Fl::scheme("gtk+");
    return RUN_ALL_TESTS();
}
