// The designer's editing keys on screen (FLTK under Xvfb, run by xvfb-test.sh): real key strokes
// through the X server into the very window the program shows, for undo and redo.
// GoogleTest first: X11's headers define macros (None, Bool) that break it.
#include <gtest/gtest.h>
// X11 and FLTK after it.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DesignDocument.hpp"
#include "DesignerWindow.hpp"
#include "FormCanvas.hpp"
#include "PackageLoader.hpp"
#include "platform/fltk/FltkBackend.hpp"
#include "tests/support/FltkScreen.hpp"

namespace zembrol::designer {
namespace {

using screen::ClickAt;
using screen::Press;
using screen::Settle;
using screen::Stroke;
using screen::StrokeWith;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + name;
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
        TDesignDocument maker(platform::PalettePages());
        maker.SetPropertyText(*maker.Place("TLowPassFilter", {40, 40}), "BandWidth", "0.375");
        maker.Place("TKalmanFiltering", {120, 40});
        const std::string file = Temp(name);
        maker.SaveAs(file);
        EXPECT_TRUE(window->OpenForm(file));
        return file;
    }
    void ClickForm(int x, int y) { ClickAt(*window, window->Canvas().x() + x, window->Canvas().y() + y); }
    void Key(KeySym key, std::initializer_list<KeySym> modifiers = {}) {
        StrokeWith(*window, key, modifiers);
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

}  // namespace
}  // namespace zembrol::designer

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Fl::scheme(zembrol::platform::TFltkBackend::kScheme);
    return RUN_ALL_TESTS();
}
