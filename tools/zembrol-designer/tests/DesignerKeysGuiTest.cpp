// The designer's editing keys on screen (FLTK under Xvfb, run by xvfb-test.sh): real key strokes
// through the X server into the very window the program shows, for undo and redo, the selection and
// the system clipboard (read and set by xclip, as another program would).
// GoogleTest first: X11's headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>
// X11 and FLTK after it.
#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fltk/FltkBackend.hpp"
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

using screen::ClickAt;
using screen::Press;
using screen::Settle;
using screen::Stroke;
using screen::StrokeWith;

void Screenshot(Fl_Window& window, const std::string& name) {
    EXPECT_TRUE(screen::Screenshot(window, name)) << screen::ShotPath(name);
}

std::string self;  // this program, for the designer that is killed

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of this process's own: builds in other trees run these tests at the same time, and
// the files keep their names, which the designer shows.
std::string Temp(const std::string& name) {
    static const test_support::TTempPath dir("zembrol-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir.Path());
    return dir.Path().string() + "/" + name;
}

// Runs a program with stdin and stdout redirected to files (empty: /dev/null), answering the X server's
// requests meanwhile (xclip asks the clipboard's owner, this very program, for the text); its status,
// -1 when it did not end within 5 s.
int RunAlongside(std::vector<std::string> args, const std::string& in, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        Fl::wait(0.01);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// What another program reads from the clipboard.
std::string ClipboardText() {
    const std::string out = Temp("clipboard-out.txt");
    EXPECT_EQ(RunAlongside({"xclip", "-o", "-selection", "clipboard"}, "", out), 0);
    return ReadText(out);
}

/// Puts the text on the clipboard as another program would, and waits until that program owns it.
void SetClipboardText(const std::string& text, Window ours) {
    const std::string in = Temp("clipboard-in.txt");
    std::ofstream(in, std::ios::binary) << text;
    ASSERT_EQ(RunAlongside({"xclip", "-i", "-selection", "clipboard"}, in, ""), 0);
    const Atom clipboard = XInternAtom(fl_display, "CLIPBOARD", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {  // xclip serves the text from a process of its own, which takes the selection soon
        const Window owner = XGetSelectionOwner(fl_display, clipboard);
        if (owner != 0 && owner != ours) break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "xclip did not take the clipboard";
        Fl::wait(0.01);
    }
}

class DesignerKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        packages = new TPackageLoader;
        packages->Load(ZEMBROL_PACKAGE_PATH);
        fltk = new platform::TFltkBackend;
        platform::SetFormBackend(fltk);
    }
    static void TearDownTestSuite() {
        platform::SetFormBackend(nullptr);
        delete fltk;
        delete packages;
    }
    void SetUp() override {
        Fl::add_timeout(30.0, [](void*) {
            std::fprintf(stderr, "watchdog: the test hung\n");
            std::_Exit(3);
        });
        doc = std::make_unique<TDesignDocument>(platform::PalettePages());
        window = std::make_unique<TDesignerWindow>(*doc, *packages);
        window->Alert = [this](const std::string& message) { alerts.push_back(message); };
        window->show();
        Settle(*window);
    }
    void TearDown() override {
        Fl::remove_timeout(nullptr);
        window.reset();
        doc.reset();
    }
    /// A form of two components saved by the designer's own writer, opened in the window.
    std::string OpenTwoComponentForm(const std::string& name) {
        const std::string file = Temp(name);
        {  // closed before the window opens the file: a designer still holding it would be reported
            TDesignDocument maker(platform::PalettePages());
            maker.SetPropertyText(*maker.Place("TLowPassFilter", {40, 40}), "BandWidth", "0.375");
            maker.Place("TKalmanFiltering", {120, 40});
            maker.SaveAs(file);
        }
        EXPECT_TRUE(window->OpenForm(file));
        return file;
    }
    void ClickForm(int x, int y) { ClickAt(*window, window->Canvas().x() + x, window->Canvas().y() + y); }
    void Key(KeySym key, std::initializer_list<KeySym> modifiers = {}) {
        StrokeWith(*window, key, modifiers);
    }
    /// Waits (up to 5 s) until `done`, handling events: a paste from another program arrives later.
    template <class Done>
    bool Await(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Fl::wait(0.01);
        }
        return true;
    }

    static inline TPackageLoader* packages = nullptr;
    static inline platform::TFltkBackend* fltk = nullptr;
    std::unique_ptr<TDesignDocument> doc;
    std::unique_ptr<TDesignerWindow> window;
    std::vector<std::string> alerts;
};

TEST_F(DesignerKeysTest, DeleteUndoRedoAndSaveGiveBackTheFileByteForByte) {
    const std::string file = OpenTwoComponentForm("keys-undo.zfm");
    const std::string original = ReadText(file);
    ClickForm(300, 200);  // the form has the focus
    Key(XK_a, {XK_Control_L});
    EXPECT_EQ(doc->Selection().size(), 2u);
    Stroke(*window, XK_Delete);
    EXPECT_EQ(doc->ComponentCount(), 0);
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->ComponentCount(), 2);
    EXPECT_EQ(doc->Selection().size(), 2u);
    Key(XK_s, {XK_Control_L});
    EXPECT_EQ(ReadText(file), original);

    ClickForm(50, 50);
    ASSERT_NE(doc->Selected(), nullptr);
    Stroke(*window, XK_Delete);
    EXPECT_EQ(doc->ComponentCount(), 1);
    EXPECT_STREQ(window->label(), "keys-undo.zfm * - Zembrol Designer");
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->ComponentCount(), 2);
    EXPECT_STREQ(window->label(), "keys-undo.zfm - Zembrol Designer");
    Key(XK_z, {XK_Control_L, XK_Shift_L});  // redo
    EXPECT_EQ(doc->ComponentCount(), 1);
    Key(XK_z, {XK_Control_L});
    Key(XK_y, {XK_Control_L});  // redo as well
    EXPECT_EQ(doc->ComponentCount(), 1);
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->ComponentCount(), 2);

    // A drag is one step, a run of arrow keys another.
    const DesignPosition start = doc->PositionOf(*doc->Root().FindComponent("KalmanFiltering1"));
    const int cx = window->Canvas().x(), cy = window->Canvas().y();
    Press(*window, FL_PUSH, cx + 130, cy + 50, FL_LEFT_MOUSE);
    for (int d = 4; d <= 40; d += 4) Press(*window, FL_DRAG, cx + 130 + d, cy + 50 + d, FL_LEFT_MOUSE);
    Press(*window, FL_RELEASE, cx + 170, cy + 90, FL_LEFT_MOUSE);
    const DesignPosition dragged = doc->PositionOf(*doc->Selected());
    EXPECT_EQ(dragged, (DesignPosition{start.left + 40, start.top + 40}));
    for (int i = 0; i < 3; ++i) Stroke(*window, XK_Right);
    Stroke(*window, XK_Down, true);
    EXPECT_EQ(doc->PositionOf(*doc->Selected()), (DesignPosition{dragged.left + 3, dragged.top + 8}));
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->PositionOf(*doc->Selected()), dragged);
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("KalmanFiltering1")), start);
    EXPECT_STREQ(window->label(), "keys-undo.zfm - Zembrol Designer");

    Key(XK_s, {XK_Control_L});
    EXPECT_EQ(ReadText(file), original);
    EXPECT_TRUE(alerts.empty());
}

// A mouse event with modifiers held (FL_SHIFT, FL_ALT), at form coordinates.
void MouseAt(TDesignerWindow& window, int event, int x, int y, int state = 0) {
    Fl::e_x = window.Canvas().x() + x;
    Fl::e_y = window.Canvas().y() + y;
    Fl::e_x_root = window.x() + Fl::e_x;
    Fl::e_y_root = window.y() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = (event == FL_RELEASE ? 0 : FL_BUTTON1) | state;
    Fl::e_clicks = 0;
    Fl::e_is_click = 0;
    Fl::handle(event, &window);
}

TEST_F(DesignerKeysTest, ShiftClickRubberBandAndAGroupDragSnappedToTheGrid) {
    OpenTwoComponentForm("keys-select.zfm");  // at 40, 40 and 120, 40
    ClickForm(50, 50);
    MouseAt(*window, FL_PUSH, 130, 50, FL_SHIFT);
    MouseAt(*window, FL_RELEASE, 130, 50, FL_SHIFT);
    EXPECT_EQ(doc->Selection().size(), 2u);
    MouseAt(*window, FL_PUSH, 130, 50, FL_SHIFT);  // again: out of the selection
    MouseAt(*window, FL_RELEASE, 130, 50, FL_SHIFT);
    EXPECT_EQ(doc->Selection().size(), 1u);
    // A rubber band from an empty spot over both.
    MouseAt(*window, FL_PUSH, 20, 100);
    MouseAt(*window, FL_DRAG, 140, 45);
    Screenshot(*window, "designer-rubber-band.png");
    MouseAt(*window, FL_RELEASE, 140, 45);
    ASSERT_EQ(doc->Selection().size(), 2u);
    // Dragged by one of them, both move; the one under the mouse lands on the grid.
    MouseAt(*window, FL_PUSH, 45, 45);
    MouseAt(*window, FL_DRAG, 67, 59);
    MouseAt(*window, FL_RELEASE, 67, 59);
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("LowPassFilter1")), (DesignPosition{64, 56}));
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("KalmanFiltering1")), (DesignPosition{144, 56}));
    Screenshot(*window, "designer-selection.png");
    // With Alt held, exactly where the mouse goes.
    MouseAt(*window, FL_PUSH, 70, 60, FL_ALT);
    MouseAt(*window, FL_DRAG, 73, 61, FL_ALT);
    MouseAt(*window, FL_RELEASE, 73, 61, FL_ALT);
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("LowPassFilter1")), (DesignPosition{67, 57}));
    // A click on one of several selected ones selects it alone.
    ClickForm(150, 60);
    EXPECT_EQ(doc->Selected(), doc->Root().FindComponent("KalmanFiltering1"));
    Key(XK_z, {XK_Control_L});
    Key(XK_z, {XK_Control_L});
    EXPECT_STREQ(window->label(), "keys-select.zfm - Zembrol Designer");
}

TEST_F(DesignerKeysTest, CopyPutsFormTextOnTheSystemClipboardAndPasteTakesItBack) {
    const std::string file = OpenTwoComponentForm("keys-copy.zfm");
    ClickForm(300, 200);
    Key(XK_a, {XK_Control_L});
    Key(XK_c, {XK_Control_L});
    const std::string copied = ClipboardText();
    EXPECT_EQ(copied, doc->CopyText());
    EXPECT_EQ(copied.rfind("object LowPassFilter1: TLowPassFilter\n  Mode = ", 0), 0u) << copied;
    EXPECT_NE(copied.find("\n  BandWidth = 0.375\n"), std::string::npos) << copied;
    EXPECT_NE(copied.find("end\nobject KalmanFiltering1: TKalmanFiltering\n"), std::string::npos) << copied;

    Key(XK_v, {XK_Control_L});  // our own clipboard: at once
    ASSERT_TRUE(Await([&] { return doc->ComponentCount() == 4; }));
    EXPECT_EQ(doc->Selection().size(), 2u);
    EXPECT_NE(doc->Root().FindComponent("LowPassFilter2"), nullptr);
    const std::string pastedText = doc->CopyText();
    Key(XK_x, {XK_Control_L});  // cut the pasted pair again
    EXPECT_EQ(doc->ComponentCount(), 2);
    EXPECT_EQ(ClipboardText(), pastedText);
    Key(XK_z, {XK_Control_L});
    Key(XK_z, {XK_Control_L});
    EXPECT_STREQ(window->label(), "keys-copy.zfm - Zembrol Designer");
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DesignerKeysTest, TextFromAnotherProgramPastesOrIsRefused) {
    ClickForm(300, 200);
    // Form text as someone typed it in an editor: CR LF line ends, blanks of their own.
    SetClipboardText("object Smoother: TLowPassFilter\r\n   BandWidth =   0.125\r\n  Left = 40\r\nend\r\n",
                     fl_xid(window.get()));
    Key(XK_v, {XK_Control_L});
    ASSERT_TRUE(Await([&] { return doc->ComponentCount() == 1 || !alerts.empty(); }));
    ASSERT_TRUE(alerts.empty()) << alerts.front();
    TComponent* smoother = doc->Root().FindComponent("Smoother");
    ASSERT_NE(smoother, nullptr);
    EXPECT_EQ(doc->PositionOf(*smoother), (DesignPosition{56, 16}));
    EXPECT_EQ(doc->Selected(), smoother);

    SetClipboardText("Smoother, please:\nBandWidth 0.5\n", fl_xid(window.get()));
    Key(XK_v, {XK_Control_L});
    ASSERT_TRUE(Await([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().rfind("Cannot paste: clipboard:1: ", 0), 0u) << alerts.front();
    EXPECT_EQ(doc->ComponentCount(), 1);
    Key(XK_z, {XK_Control_L});
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DesignerKeysTest, TheFormScrollsToWhatItHoldsAndSaysWhatItMoved) {
    ClickForm(300, 200);
    window->PasteText("object Far: TLowPassFilter\n  Left = 100000\n  Top = 2984\nend\n");
    TComponent* far = doc->Root().FindComponent("Far");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(doc->PositionOf(*far), (DesignPosition{TDesignDocument::kMaxPosition, 3000}));
    EXPECT_NE(window->StatusText().find("Far (Left 100000, Top 2984)"), std::string::npos)
        << window->StatusText();
    // The form is as large as what it holds, and the view scrolls over it to the far component.
    Fl_Scroll& view = window->CanvasScroll();
    EXPECT_GT(window->Canvas().w(), TDesignDocument::kMaxPosition + TDesignDocument::kCellWidth);
    EXPECT_GT(window->Canvas().h(), 3000 + TDesignDocument::kCellHeight);
    Settle(*window);  // the bars show as the view draws
    EXPECT_TRUE(view.scrollbar.visible());
    EXPECT_TRUE(view.hscrollbar.visible());
    // As far as the scroll bars go: right and down to the end.
    const int inner = Fl::box_dw(view.box()) + Fl::scrollbar_size();
    view.scroll_to(window->Canvas().w() - (view.w() - inner), window->Canvas().h() - (view.h() - inner));
    Settle(*window);
    doc->Select(nullptr);
    ClickForm(TDesignDocument::kMaxPosition + 10, 3010);  // form coordinates: the canvas moved
    EXPECT_EQ(doc->Selected(), far);
    Screenshot(*window, "designer-scrolled.png");
    Stroke(*window, XK_Delete);
    EXPECT_EQ(doc->ComponentCount(), 0);
    Settle(*window);
    EXPECT_FALSE(view.scrollbar.visible());  // nothing beyond the view any more
    EXPECT_EQ(view.xposition(), 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DesignerKeysTest, TheKeysEditTheFormFromTheStart) {
    OpenTwoComponentForm("keys-focus.zfm");
    EXPECT_EQ(Fl::focus(), &window->Canvas());
    Key(XK_a, {XK_Control_L});
    Stroke(*window, XK_Delete);
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_EQ(doc->Root().Name(), "Form1");  // not the Name row's text
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DesignerKeysTest, CtrlPlacesOffTheGridAndTheStatusLineSaysSo) {
    OpenTwoComponentForm("keys-ctrl.zfm");  // at 40, 40 and 120, 40
    ClickForm(50, 50);
    EXPECT_NE(window->StatusText().find("Ctrl: off the grid"), std::string::npos) << window->StatusText();
    MouseAt(*window, FL_PUSH, 50, 50, FL_CTRL);
    MouseAt(*window, FL_DRAG, 53, 51, FL_CTRL);
    MouseAt(*window, FL_RELEASE, 53, 51, FL_CTRL);
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("LowPassFilter1")), (DesignPosition{43, 41}));
    window->Arm("TKalmanFiltering");
    EXPECT_NE(window->StatusText().find("with Ctrl held: off the grid"), std::string::npos)
        << window->StatusText();
    MouseAt(*window, FL_PUSH, 301, 203, FL_CTRL);
    MouseAt(*window, FL_RELEASE, 301, 203, FL_CTRL);
    ASSERT_NE(doc->Selected(), nullptr);
    EXPECT_EQ(doc->PositionOf(*doc->Selected()), (DesignPosition{301 - 14, 203 - 14}));
}

TEST_F(DesignerKeysTest, SeveralSelectedShowWhatTheyShareAndAreEditedInOneStep) {
    OpenTwoComponentForm("keys-shared.zfm");
    Settle(*window);
    EXPECT_FALSE(window->CanvasScroll().scrollbar.visible());  // all of it in view: no bars
    ClickForm(300, 200);
    window->PasteText(doc->FormText());  // a second LowPassFilter and KalmanFiltering
    ASSERT_EQ(doc->ComponentCount(), 4);
    doc->Select(doc->Root().FindComponent("LowPassFilter1"));
    doc->ToggleSelected(*doc->Root().FindComponent("LowPassFilter2"));
    TPropertyList& list = window->PropertyList();
    EXPECT_EQ(list.Shown(), nullptr);
    EXPECT_EQ(list.ValueWidget("Name"), nullptr);
    EXPECT_EQ(list.ShownValue("BandWidth"), "0.375");
    auto* band = dynamic_cast<Fl_Input*>(list.ValueWidget("BandWidth"));
    ASSERT_NE(band, nullptr);
    band->value("0.125");
    band->do_callback();
    auto bandWidthOf = [&](const char* name) {
        for (const TPropertyRow& row : doc->Properties(*doc->Root().FindComponent(name)))
            if (row.name == "BandWidth") return row.value;
        return std::string();
    };
    EXPECT_EQ(bandWidthOf("LowPassFilter1"), "0.125");
    EXPECT_EQ(bandWidthOf("LowPassFilter2"), "0.125");
    Screenshot(*window, "designer-shared-properties.png");
    // With a Kalman filter too: only what all three publish.
    doc->ToggleSelected(*doc->Root().FindComponent("KalmanFiltering1"));
    EXPECT_EQ(list.ValueWidget("BandWidth"), nullptr);
    Key(XK_z, {XK_Control_L});  // the two BandWidths at once
    EXPECT_EQ(bandWidthOf("LowPassFilter1"), "0.375");
    EXPECT_EQ(bandWidthOf("LowPassFilter2"), "0.375");
    Key(XK_z, {XK_Control_L});  // the paste
    EXPECT_EQ(doc->ComponentCount(), 2);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DesignerKeysTest, TheContextMenusCutCopyAndPaste) {
    OpenTwoComponentForm("keys-menu.zfm");
    std::string pick;
    std::vector<std::string> offered;
    window->PopupMenu = [&](const Fl_Menu_Item* items, int, int) -> const Fl_Menu_Item* {
        offered.clear();
        const Fl_Menu_Item* picked = nullptr;
        for (const Fl_Menu_Item* item = items; item->label() != nullptr; ++item) {
            offered.push_back(item->label());
            if (pick == item->label()) picked = item;
        }
        return picked;
    };
    pick = "Copy";
    ClickAt(*window, window->Canvas().x() + 50, window->Canvas().y() + 50, FL_RIGHT_MOUSE);
    EXPECT_EQ(ClipboardText(), doc->CopyText());
    pick = "Paste";
    ClickAt(*window, window->Canvas().x() + 50, window->Canvas().y() + 50, FL_RIGHT_MOUSE);
    ASSERT_TRUE(Await([&] { return doc->ComponentCount() == 3; }));
    pick = "Cut";
    ClickAt(*window, window->Canvas().x() + 130, window->Canvas().y() + 50, FL_RIGHT_MOUSE);
    EXPECT_EQ(doc->ComponentCount(), 2);
    EXPECT_NE(ClipboardText().find("object KalmanFiltering1: TKalmanFiltering"), std::string::npos);
    // Beside the components: paste and select all.
    pick = "Paste";
    ClickAt(*window, window->Canvas().x() + 400, window->Canvas().y() + 300, FL_RIGHT_MOUSE);
    EXPECT_EQ(offered, (std::vector<std::string>{"Paste", "Select All"}));
    ASSERT_TRUE(Await([&] { return doc->ComponentCount() == 3; }));
    EXPECT_TRUE(alerts.empty());
}

bool Inside(const Fl_Window& w, int sx, int sy, int sw, int sh) {
    return w.x() >= sx && w.y() >= sy && w.x() + w.w() <= sx + sw && w.y() + w.h() <= sy + sh;
}

TEST_F(DesignerKeysTest, DialogsOpenOnTheScreenOfTheirWindow) {
    static TDesignerWindow* shown;
    static bool checked;
    shown = window.get();
    checked = false;
    // The file chooser, asked for with the mouse in the screen's far corner.
    XWarpPointer(fl_display, 0, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, Fl::w() - 2, Fl::h() - 2);
    XSync(fl_display, False);
    Fl::add_timeout(0.3, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w))
            if (w != shown && w->label() != nullptr && std::string(w->label()) == "Open form") {
                int sx, sy, sw, sh;
                Fl::screen_work_area(sx, sy, sw, sh, shown->x() + shown->w() / 2,
                                     shown->y() + shown->h() / 2);
                EXPECT_TRUE(Inside(*w, sx, sy, sw, sh))
                    << w->x() << "," << w->y() << " " << w->w() << "x" << w->h();
                checked = true;
                w->hide();
                return;
            }
        ADD_FAILURE() << "no file chooser";
    });
    EXPECT_FALSE(window->OpenForm(""));  // cancelled
    EXPECT_TRUE(checked);

    // An editor's dialog: over the window that opened it, whatever its stored position says.
    window->position(40, 60);
    Settle(*window);
    TComponent* filter = doc->Place("TLowPassFilter", {40, 40});
    checked = false;
    Fl::add_timeout(0.3, [](void*) {
        platform::TForm* dialog = platform::TFltkBackend::ActiveForm();
        ASSERT_NE(dialog, nullptr);
        Fl_Window* w = platform::TFltkBackend::WindowOf(*dialog);
        int sx, sy, sw, sh;
        Fl::screen_work_area(sx, sy, sw, sh, shown->x() + shown->w() / 2, shown->y() + shown->h() / 2);
        EXPECT_TRUE(Inside(*w, sx, sy, sw, sh));
        EXPECT_NEAR(w->x() + w->w() / 2, shown->x() + shown->w() / 2, 2);
        EXPECT_NEAR(w->y() + w->h() / 2, shown->y() + shown->h() / 2, 2);
        checked = true;
        dialog->SetModalResult(platform::mrCancel);
    });
    window->EditComponent(*filter);
    EXPECT_TRUE(checked);
}

TEST_F(DesignerKeysTest, WindowsKeepTheirMinimumSize) {
    window->resize(window->x(), window->y(), 300, 200);
    Settle(*window);
    EXPECT_EQ(window->w(), TDesignerWindow::kMinWidth);
    EXPECT_EQ(window->h(), TDesignerWindow::kMinHeight);
    // The panes still lie beside and below one another.
    const Fl_Widget& view = window->CanvasScroll();
    EXPECT_LE(window->Palette().y() + window->Palette().h(), view.y());
    EXPECT_GE(view.w(), 200);
    EXPECT_GE(view.x(), window->PropertyList().x() + window->PropertyList().w());
    Screenshot(*window, "designer-minimum-size.png");
    TComponent* filter = doc->Place("TLowPassFilter", {40, 40});
    TPreviewWindow* preview = window->PreviewComponent(*filter);
    ASSERT_NE(preview, nullptr);
    preview->resize(preview->x(), preview->y(), 100, 100);
    EXPECT_EQ(preview->w(), TPreviewWindow::kMinWidth);
    EXPECT_EQ(preview->h(), TPreviewWindow::kMinHeight);
    preview->hide();
}

TEST_F(DesignerKeysTest, OpenRecentAndAFileChangedByAnotherProgram) {
    const std::string first = OpenTwoComponentForm("recent-1.zfm");
    const std::string second = OpenTwoComponentForm("recent-2.zfm");
    ASSERT_GE(window->Recent().Files().size(), 2u);
    EXPECT_EQ(window->Recent().Files()[0], second);
    EXPECT_EQ(window->Recent().Files()[1], first);
    // The menu lists them, the path written out, and picking one opens it.
    const Fl_Menu_Item* item = nullptr;
    for (int i = 0; i < window->MenuBar().size(); ++i) {
        const Fl_Menu_Item& entry = window->MenuBar().menu()[i];
        if (entry.label() != nullptr && entry.label() == "&2 " + first) item = &entry;
    }
    ASSERT_NE(item, nullptr);
    window->MenuBar().picked(item);
    EXPECT_EQ(doc->FileName(), first);
    EXPECT_EQ(window->Recent().Files()[0], first);

    // Another program writes the file: Save asks first, and Cancel leaves its text.
    std::vector<std::string> questions;
    bool overwrite = false;
    window->Confirm = [&](const std::string& question) {
        questions.push_back(question);
        return overwrite;
    };
    std::ofstream(first, std::ios::app) << "\n";
    const std::string theirs = ReadText(first);
    ClickForm(50, 50);
    Stroke(*window, XK_Right);
    Key(XK_s, {XK_Control_L});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("was changed by another program"), std::string::npos) << questions[0];
    EXPECT_EQ(ReadText(first), theirs);
    EXPECT_TRUE(doc->IsModified());
    overwrite = true;
    Key(XK_s, {XK_Control_L});
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(ReadText(first), doc->FormText());
    Stroke(*window, XK_Left);
    Key(XK_s, {XK_Control_L});  // ours now: no question
    EXPECT_EQ(questions.size(), 2u);

    // A listed file that is gone is reported and dropped.
    std::filesystem::remove(second);
    const std::size_t listed = window->Recent().Files().size();
    EXPECT_FALSE(window->OpenRecent(1));
    EXPECT_EQ(window->Recent().Files().size(), listed - 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("no longer there"), std::string::npos);
}

// The designer that gets killed, in a process of its own (this program, started again by the test
// below with only this case): the form opened, every component deleted with real keys, and then it
// waits for its recovery copy and for its end.
TEST_F(DesignerKeysTest, DISABLED_DesignerToBeKilled) {
    const char* file = std::getenv("ZEMBROL_KILLED_FORM");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(window->OpenForm(file));
    ClickForm(300, 200);
    Key(XK_a, {XK_Control_L});
    Stroke(*window, XK_Delete);
    ASSERT_EQ(doc->ComponentCount(), 0);
    for (;;) Fl::wait(1.0);  // killed here, the watchdog aside
}

TEST_F(DesignerKeysTest, AKilledDesignerLeavesARecoveryCopyTheNextStartOffers) {
    const std::string file = Temp("killed.zfm");
    {
        TDesignDocument maker(platform::PalettePages());
        maker.Place("TLowPassFilter", {40, 40});
        maker.Place("TKalmanFiltering", {120, 40});
        maker.SaveAs(file);
    }
    const std::string original = ReadText(file);
    const std::string copy = TDesignDocument::RecoveryPathOf(file);
    std::filesystem::remove(copy);

    // A designer whose every component was deleted with real keys, killed once its copy is there.
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=DesignerKeysTest.DISABLED_DesignerToBeKilled"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("ZEMBROL_KILLED_FORM", file.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t designer = 0;
    ASSERT_EQ(posix_spawn(&designer, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int status = 0;
    while (!std::filesystem::exists(copy) && std::chrono::steady_clock::now() < end &&
           waitpid(designer, &status, WNOHANG) == 0)
        Fl::wait(0.05);
    ASSERT_TRUE(std::filesystem::exists(copy)) << "no recovery copy";
    kill(designer, SIGKILL);
    waitpid(designer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadText(file), original);  // the form file itself untouched
    EXPECT_EQ(ReadText(copy), "object Form1: TDataModule\nend\n");

    // The next start with that form offers the copy.
    std::vector<std::string> questions;
    window->AskRestore = [&](const std::string& question) {
        questions.push_back(question);
        return true;
    };
    ASSERT_TRUE(window->OpenForm(file));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("ended without saving killed.zfm"), std::string::npos) << questions[0];
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_STREQ(window->label(), "killed.zfm * - Zembrol Designer");
    Key(XK_s, {XK_Control_L});
    EXPECT_EQ(ReadText(file), "object Form1: TDataModule\nend\n");
    EXPECT_FALSE(std::filesystem::exists(copy));
    ASSERT_TRUE(window->OpenForm(file));  // nothing more to offer
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace zembrol::designer

int main(int argc, char** argv) {
    zembrol::designer::self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::testing::InitGoogleTest(&argc, argv);
    Fl::scheme(zembrol::platform::TFltkBackend::kScheme);
    return RUN_ALL_TESTS();
}
