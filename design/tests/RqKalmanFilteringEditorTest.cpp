#include <gtest/gtest.h>

#include "design/RqKalmanFilteringEditDlg.hpp"
#include "design/RqKalmanFilteringEditor.hpp"
#include "design/tests/EditorTestSupport.hpp"
#include "kalman/KalmanFiltering.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::design {
namespace {

using platform::THeadlessBackend;
using namespace kalman;

// Holds the three edited properties as one value, so a single comparison notices a change in any
// of them.
struct Settings {
    TMode mode;
    int filterExponent;
    int sizeTeachingSequence;
    bool operator==(const Settings&) const = default;
};

// Googletest finds this function through the namespace of Settings and uses it to print readable
// values when a comparison fails.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{mode " << int(s.mode) << ", order " << s.filterExponent << ", window " << s.sizeTeachingSequence
        << "}";
}

class RqKalmanEditorTest : public testing::EditorFixture {
protected:
    void SetUp() override {
        // The base must run first: it installs the headless backend and names the form, and that
        // name appears in the dialog's caption.
        EditorFixture::SetUp();
        // The form owns the filter, so the fixture never deletes it.
        filter = new TKalmanFiltering(&form);
        filter->SetName("KalmanFiltering1");
    }
    Settings Read() const {
        return {filter->Mode(), filter->FilterExponent(), filter->SizeTeachingSequence()};
    }
    // Goes through the same setters as the dialog, so values outside the permitted range would be
    // clamped here too.
    void Write(const Settings& s) {
        filter->SetMode(s.mode);
        filter->SetFilterExponent(s.filterExponent);
        filter->SetSizeTeachingSequence(s.sizeTeachingSequence);
    }
    template <typename Script>
    void Run(Script script) {
        // The script runs inside ExecuteVerb, so locals it refers to are still alive. Casting to a
        // reference throws if another kind of dialog is shown. A script that returns without
        // pressing Apply or Cancel stands for closing the window.
        backend.Enqueue(
            [script](platform::TForm& shown) { script(dynamic_cast<TRqKalmanFilteringEditDlg&>(shown)); });
        TRqKalmanFilteringEditor editor(filter, &designer);
        editor.ExecuteVerb(0);
    }
    /// Enters both texts and presses Apply; returns the conversion error's text, empty when none.
    std::string ApplyTexts(const char* order, const char* window, bool recursive) {
        backend.Enqueue([=](platform::TForm& shown) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            EXPECT_TRUE(THeadlessBackend::Click(recursive ? *d.Recursive : *d.MovingAverage));
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.Exponent, order));
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.SizeTeaching, window));
            EXPECT_TRUE(THeadlessBackend::Click(*d.Apply));
        });
        TRqKalmanFilteringEditor editor(filter, &designer);
        try {
            // The conversion error raised by Apply travels out through ExecuteVerb, which lets the
            // caller compare its text.
            editor.ExecuteVerb(0);
        } catch (const platform::EConvertError& e) {
            return e.what();
        }
        return {};
    }

    TKalmanFiltering* filter = nullptr;
};

// Indexes on both sides of the only valid one, 0, give the placeholder text, and executing verb 1
// shows no dialog. Edit then shows one, which proves that the count would have noticed it.
TEST_F(RqKalmanEditorTest, OffersOneVerbAndIgnoresOthers) {
    TRqKalmanFilteringEditor editor(filter, &designer);
    EXPECT_EQ(editor.GetVerbCount(), 1);
    EXPECT_EQ(editor.GetVerb(0), "Edit KalmanFiltering");
    EXPECT_EQ(editor.GetVerb(1), "Undefined Menu");
    EXPECT_EQ(editor.GetVerb(-1), "Undefined Menu");
    editor.ExecuteVerb(1);
    EXPECT_EQ(backend.ShownCount(), 0);
    editor.Edit();
    EXPECT_EQ(backend.ShownCount(), 1);
}

TEST_F(RqKalmanEditorTest, CaptionNamesOwnerAndComponentBeforeTheFormsCaption) {
    Run([](TRqKalmanFilteringEditDlg& d) {
        EXPECT_EQ(d.Caption(), "Form1.KalmanFiltering1 - Редактор компонента \"Калмановская фильтрация\"");
    });
}

TEST_F(RqKalmanEditorTest, FillsTheControlsFromTheProperties) {
    // Two rounds with opposite modes and different numbers, so controls that merely kept their
    // initial state could not pass both.
    Write({mdMovingaverage, 7, 25});
    Run([](TRqKalmanFilteringEditDlg& d) {
        EXPECT_FALSE(d.Recursive->Checked());
        EXPECT_TRUE(d.MovingAverage->Checked());
        EXPECT_EQ(d.Exponent->Text(), "7");
        EXPECT_EQ(d.SizeTeaching->Text(), "25");
    });
    Write({mdRecursive, 0, 0});
    Run([](TRqKalmanFilteringEditDlg& d) {
        EXPECT_TRUE(d.Recursive->Checked());
        EXPECT_FALSE(d.MovingAverage->Checked());
        EXPECT_EQ(d.Exponent->Text(), "0");
    });
}

TEST_F(RqKalmanEditorTest, NoControlIsEverDisabled) {
    Run([](TRqKalmanFilteringEditDlg& d) {
        // Each pass checks first and clicks afterwards, so the three passes see the dialog as
        // opened, after choosing moving average, and after choosing recursive.
        for (int step = 0; step < 3; ++step) {
            for (int i = 0; i < d.ComponentCount(); ++i) {
                auto* c = dynamic_cast<platform::TControl*>(d.Components(i));
                ASSERT_NE(c, nullptr);
                EXPECT_TRUE(c->Enabled()) << c->Name();
            }
            THeadlessBackend::Click(step % 2 == 0 ? *d.MovingAverage : *d.Recursive);
        }
    });
}

TEST_F(RqKalmanEditorTest, CancelOrCloseBoxChangesNothingAndTellsNoOne) {
    const Settings before{mdRecursive, 3, 12};
    Write(before);
    // Every entry differs from the stored settings (other mode, 5 for 3, 50 for 12), so any value
    // that leaked through would show in the comparison.
    auto changeEverything = [](TRqKalmanFilteringEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::Click(*d.MovingAverage));
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.Exponent, "5"));
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.SizeTeaching, "50"));
    };
    Run([&](TRqKalmanFilteringEditDlg& d) {
        changeEverything(d);
        EXPECT_TRUE(THeadlessBackend::Click(*d.Cancel));
    });
    Run(changeEverything);  // the title bar's close box
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(designer.modified, 0);
}

struct TextsCase {
    const char* order;
    const char* window;
    bool recursive;
    // The settings expected after clamping, which may differ from the numbers typed.
    Settings stored;
};

class RqKalmanTextsTest : public RqKalmanEditorTest, public ::testing::WithParamInterface<TextsCase> {};

TEST_P(RqKalmanTextsTest, ApplyStoresThroughTheClampingSetters) {
    const TextsCase& c = GetParam();
    // Starts from the opposite mode, so the stored mode can only come from the click in the
    // dialog.
    filter->SetMode(c.recursive ? mdMovingaverage : mdRecursive);
    EXPECT_EQ(ApplyTexts(c.order, c.window, c.recursive), "");
    EXPECT_EQ(Read(), c.stored);
    EXPECT_EQ(designer.modified, 1);
}

// An order of 12 is stored as 10 and -1 as 0; a window of -3 becomes 0, while the largest 32-bit
// value is kept. Surrounding blanks and a plus sign are accepted by the conversion.
INSTANTIATE_TEST_SUITE_P(Cases, RqKalmanTextsTest,
                         ::testing::Values(TextsCase{"12", "5", true, {mdRecursive, 10, 5}},
                                           TextsCase{"3", "-3", false, {mdMovingaverage, 3, 0}},
                                           TextsCase{"-1", "7", true, {mdRecursive, 0, 7}},
                                           TextsCase{" 4 ", "+8", false, {mdMovingaverage, 4, 8}},
                                           TextsCase{
                                               "10", "2147483647", true, {mdRecursive, 10, 2147483647}}));

// Apply does not compare old and new values: pressing it without an edit still counts as one
// modification.
TEST_F(RqKalmanEditorTest, ApplyUntouchedWritesTheSameSettingsAndNotifies) {
    const Settings before{mdMovingaverage, 4, 9};
    Write(before);
    Run([](TRqKalmanFilteringEditDlg& d) { THeadlessBackend::Click(*d.Apply); });
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(designer.modified, 1);
}

// The mode is stored before the order is converted, so it changes to recursive. The valid window
// text "40" is never reached and 12 stays. The last bad text consists of digits but is too large
// for a 32-bit integer.
TEST_F(RqKalmanEditorTest, ABadOrderKeepsTheNewModeOnly) {
    for (const char* bad : {"", "x", "2.5", "99999999999"}) {
        Write({mdMovingaverage, 3, 12});
        EXPECT_EQ(ApplyTexts(bad, "40", true),
                  std::string("'").append(bad).append("' is not a valid integer value"));
        EXPECT_EQ(Read(), (Settings{mdRecursive, 3, 12})) << bad;
    }
    EXPECT_EQ(designer.modified, 0);
}

// One step further than a bad order: mode and order 6 are already stored when "ten" fails, so only
// the window keeps its old value, and the designer is still not told.
TEST_F(RqKalmanEditorTest, ABadWindowSizeKeepsTheNewModeAndOrder) {
    Write({mdRecursive, 3, 12});
    EXPECT_EQ(ApplyTexts("6", "ten", false), "'ten' is not a valid integer value");
    EXPECT_EQ(Read(), (Settings{mdMovingaverage, 6, 12}));
    EXPECT_EQ(designer.modified, 0);
}

TEST_F(RqKalmanEditorTest, WhereTheHostChecksFieldsTheFirstBadOneIsFocusedAndNothingApplied) {
    platform::TDialogOptions options;
    options.checkFieldsOnApply = true;
    backend.SetDialogOptions(options);
    struct Case {
        const char* order;
        const char* window;
        const char* focused;
        const char* message;
    };
    for (const Case& c : {Case{"x", "16", "Exponent", "'x' is not a valid integer value"},
                          Case{"4", "ten", "SizeTeaching", "'ten' is not a valid integer value"},
                          Case{"2.5", "", "Exponent", "'2.5' is not a valid integer value"}}) {
        SCOPED_TRACE(c.message);
        Write({mdRecursive, 3, 12});
        backend.Enqueue([&](platform::TForm& shown) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            EXPECT_TRUE(THeadlessBackend::Click(*d.MovingAverage));
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.Exponent, c.order));
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.SizeTeaching, c.window));
            EXPECT_TRUE(THeadlessBackend::Click(*d.Apply));
            EXPECT_EQ(d.ModalResult(), platform::mrNone);
            ASSERT_NE(d.ActiveControl(), nullptr);
            EXPECT_EQ(d.ActiveControl()->Name(), c.focused);
            EXPECT_EQ(d.FieldMessage->Label().Caption(), c.message);
            EXPECT_EQ(Read(), (Settings{mdRecursive, 3, 12}));  // not even the mode
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.Exponent, "4"));
            EXPECT_TRUE(THeadlessBackend::EnterText(*d.SizeTeaching, "16"));
            EXPECT_TRUE(THeadlessBackend::Click(*d.Apply));
        });
        TRqKalmanFilteringEditor editor(filter, &designer);
        editor.ExecuteVerb(0);
        EXPECT_EQ(Read(), (Settings{mdMovingaverage, 4, 16}));
    }
}

TEST_F(RqKalmanEditorTest, DialogIsReleasedOnEveryWayOut) {
    for (int way = 0; way < 4; ++way) {  // Apply, Cancel, close box, failed conversion
        bool released = false;
        backend.Enqueue([&](platform::TForm& shown) {
            auto& d = dynamic_cast<TRqKalmanFilteringEditDlg&>(shown);
            // The dialog owns the sentinel and deletes it with its other components, so it is not
            // deleted here; its destructor sets the flag declared outside the script.
            new testing::ReleaseSentinel(&d, released);
            if (way == 3) THeadlessBackend::EnterText(*d.Exponent, "?");
            // Way 2 presses nothing and so leaves by the close box; way 3 presses Apply on a text
            // that cannot be converted.
            if (way == 0 || way == 3) THeadlessBackend::Click(*d.Apply);
            if (way == 1) THeadlessBackend::Click(*d.Cancel);
        });
        TRqKalmanFilteringEditor editor(filter, &designer);
        if (way == 3) {
            EXPECT_THROW(editor.ExecuteVerb(0), platform::EConvertError);
        } else {
            editor.ExecuteVerb(0);
        }
        EXPECT_TRUE(released) << way;
    }
}

TEST_F(RqKalmanEditorTest, HelpNamesItsFileAndContextAndKeepsTheDialogOpen) {
    // Starts from a different help file, so the name found after the click must have been set by
    // the dialog. The fixture restores the earlier one afterwards.
    platform::Application().SetHelpFile("LowPassFilterHelp.hlp");
    Run([this](TRqKalmanFilteringEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::Click(*d.Help));
        // A modal result of none means that the click did not ask the dialog to close.
        EXPECT_EQ(d.ModalResult(), platform::mrNone);
        EXPECT_EQ(platform::Application().HelpFile(), "PloventHelp.hlp");
        EXPECT_EQ(helpCalls, (std::vector<std::pair<std::string, int>>{{"PloventHelp.hlp", 1010}}));
    });
    EXPECT_EQ(designer.modified, 0);
}

}  // namespace
}  // namespace zembrol::design
