#include <gtest/gtest.h>

#include "design/DvLpfEditDlg.hpp"
#include "design/DvLpfEditor.hpp"
#include "design/tests/EditorTestSupport.hpp"
#include "platform/forms/SysUtils.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::design {
namespace {

using platform::THeadlessBackend;
using namespace spectral;

// A snapshot of the six filter properties, so that one comparison can show that nothing else
// changed. The defaulted equality compares bandWidth exactly, with no tolerance.
struct Settings {
    TMode mode;
    double bandWidth;
    int frequencyResolution;
    TEnumDegree suppressionDegree;
    TEnumDegree substractionNoiseDegree;
    bool overshoot;
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Settings; without it a failed comparison would print raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{mode " << int(s.mode) << ", band " << s.bandWidth << ", resolution " << s.frequencyResolution
        << ", suppression " << int(s.suppressionDegree) << ", subtraction " << int(s.substractionNoiseDegree)
        << ", overshoot " << s.overshoot << "}";
}

class DvLpfEditorTest : public testing::EditorFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, before the filter is attached to its form.
        EditorFixture::SetUp();
        // The form becomes the owner, so tests don't delete the filter unless they first take it
        // out of the form.
        filter = new TLowPassFilter(&form);
        filter->SetName("LowPassFilter1");
    }
    // The values fill Settings by position, so their order must match its field order.
    Settings Read() const {
        return {filter->Mode(),
                filter->BandWidth(),
                filter->FrequencyResolution(),
                filter->SuppressionDegree(),
                filter->SubstractionNoiseDegree(),
                filter->Overshoot()};
    }
    void Write(const Settings& s) {
        filter->SetMode(s.mode);
        filter->SetBandWidth(s.bandWidth);
        filter->SetFrequencyResolution(s.frequencyResolution);
        filter->SetSuppressionDegree(s.suppressionDegree);
        filter->SetSubstractionNoiseDegree(s.substractionNoiseDegree);
        filter->SetOvershoot(s.overshoot);
    }
    /// Runs the verb with `script` acting on the shown dialog.
    template <typename Script>
    void Run(Script script) {
        // The script is captured by copy. The reference cast throws std::bad_cast if some other
        // form is shown, so a wrong dialog can't pass unnoticed.
        backend.Enqueue([script](platform::TForm& shown) { script(dynamic_cast<TDvLpfEditDlg&>(shown)); });
        TDvLpfEditor editor(filter, &designer);
        // The queued script runs inside this call, so scripts may capture the caller's locals by
        // reference.
        editor.ExecuteVerb(0);
    }
    // Static, so that it can be called from lambdas that capture nothing and also be passed to Run
    // as a whole script.
    static void ClickApply(TDvLpfEditDlg& d) { EXPECT_TRUE(THeadlessBackend::Click(*d.Apply)); }

    TLowPassFilter* filter = nullptr;
};

// Indexes on both sides of the valid 0 are tried: they yield the placeholder text and must open no
// dialog.
TEST_F(DvLpfEditorTest, OffersOneVerbAndIgnoresOthers) {
    TDvLpfEditor editor(filter, &designer);
    EXPECT_EQ(editor.GetVerbCount(), 1);
    EXPECT_EQ(editor.GetVerb(0), "Edit LowPassFilter");
    EXPECT_EQ(editor.GetVerb(1), "Undefined Menu");
    EXPECT_EQ(editor.GetVerb(-1), "Undefined Menu");
    editor.ExecuteVerb(1);
    editor.ExecuteVerb(-1);
    EXPECT_EQ(backend.ShownCount(), 0);
}

TEST_F(DvLpfEditorTest, DoubleClickOpensTheDialogThroughTheInheritedEdit) {
    TDvLpfEditor editor(filter, &designer);
    editor.Edit();
    EXPECT_EQ(backend.ShownCount(), 1);
}

TEST_F(DvLpfEditorTest, CaptionNamesOwnerAndComponent) {
    Run([](TDvLpfEditDlg& d) { EXPECT_EQ(d.Caption(), "Form1.LowPassFilter1 - Редактор компонента"); });
    // Without an owner the caption loses its "Form1." prefix. The form also no longer frees the
    // filter, so the test deletes it and clears the pointer.
    form.RemoveComponent(filter);
    Run([](TDvLpfEditDlg& d) { EXPECT_EQ(d.Caption(), "LowPassFilter1 - Редактор компонента"); });
    delete filter;
    filter = nullptr;
}

TEST_F(DvLpfEditorTest, FillsTheControlsFromTheProperties) {
    Write({mdLowPassFilter, 0.25, 4, edLarge, edSmall, true});
    Run([](TDvLpfEditDlg& d) {
        EXPECT_FALSE(d.NoneFiltering->Checked());
        EXPECT_TRUE(d.LowPassFiltering->Checked());
        EXPECT_FALSE(d.SubstractNoise->Checked());
        EXPECT_EQ(d.BandWidth->Text(), "0.25");
        EXPECT_EQ(d.FrequencyResolution->Items(),
                  (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        // The list starts at 1 but its indexes at 0, so resolution 4 is item 3.
        EXPECT_EQ(d.FrequencyResolution->ItemIndex(), 3);
        EXPECT_TRUE(d.CheckOvershoot->Checked());
        const std::vector<std::string> degrees{"Small", "Medium", "Large"};
        EXPECT_EQ(d.SuppressionDegree->Items(), degrees);
        EXPECT_EQ(d.SubstractionNoiseDegree->Items(), degrees);
        // The degrees map straight to list positions: edLarge selects item 2 and edSmall item 0.
        EXPECT_EQ(d.SuppressionDegree->ItemIndex(), 2);
        EXPECT_EQ(d.SubstractionNoiseDegree->ItemIndex(), 0);
    });
}

TEST_F(DvLpfEditorTest, AModeOutsideTheKnownOnesChecksNoiseSubtraction) {
    // The cast makes a value that matches no named mode; the dialog must still end up with a radio
    // button checked.
    filter->SetMode(static_cast<TMode>(7));
    Run([](TDvLpfEditDlg& d) { EXPECT_TRUE(d.SubstractNoise->Checked()); });
}

// The enabled state of the four value controls. The fields are all bool and filled by position, so
// swapping two in a table row or in EnabledOf would still compile.
struct Enabled {
    bool bandWidth, frequencyResolution, substractionNoiseDegree, suppressionDegree;
    bool operator==(const Enabled&) const = default;
};

void PrintTo(const Enabled& e, std::ostream* os) {
    *os << "{band " << e.bandWidth << ", resolution " << e.frequencyResolution << ", subtraction "
        << e.substractionNoiseDegree << ", suppression " << e.suppressionDegree << "}";
}

Enabled EnabledOf(const TDvLpfEditDlg& d) {
    return {d.BandWidth->Enabled(), d.FrequencyResolution->Enabled(), d.SubstractionNoiseDegree->Enabled(),
            d.SuppressionDegree->Enabled()};
}

// One opening state and at most one click. With an empty click, afterClick repeats onOpen.
struct EnablingCase {
    const char* name;
    TMode mode;
    bool overshoot;
    Enabled onOpen;
    const char* click;  // a control's name, or "" for none
    Enabled afterClick;
};

// The pass band is enabled just for low-pass mode, the resolution for both filtering modes and the
// subtraction degree just for noise subtraction. The suppression degree follows overshoot alone:
// in LowPassThenNone the state goes from {true, true, false, true} to {false, false, false, true},
// since overshoot stays on.
const EnablingCase kEnablingCases[] = {
    {"NoneOpen", mdNoneFiltering, true, {false, false, false, true}, "", {false, false, false, true}},
    {"NoneThenLowPass",
     mdNoneFiltering,
     false,
     {false, false, false, false},
     "LowPassFiltering",
     {true, true, false, false}},
    {"NoneThenSubtract",
     mdNoneFiltering,
     true,
     {false, false, false, true},
     "SubstractNoise",
     {false, true, true, true}},
    {"LowPassOpen", mdLowPassFilter, false, {true, true, false, false}, "", {true, true, false, false}},
    {"LowPassThenNone",
     mdLowPassFilter,
     true,
     {true, true, false, true},
     "NoneFiltering",
     {false, false, false, true}},
    {"SubtractOpen", mdSubtractionNoise, true, {false, true, true, true}, "", {false, true, true, true}},
    {"SubtractThenLowPass",
     mdSubtractionNoise,
     true,
     {false, true, true, true},
     "LowPassFiltering",
     {true, true, false, true}},
    {"OvershootOff",
     mdSubtractionNoise,
     true,
     {false, true, true, true},
     "CheckOvershoot",
     {false, true, true, false}},
    {"OvershootOn",
     mdNoneFiltering,
     false,
     {false, false, false, false},
     "CheckOvershoot",
     {false, false, false, true}},
};

class DvLpfEnablingTest : public DvLpfEditorTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(DvLpfEnablingTest, ValueControlsFollowModeAndOutlierRemoval) {
    const EnablingCase& c = GetParam();
    filter->SetMode(c.mode);
    filter->SetOvershoot(c.overshoot);
    Run([&c](TDvLpfEditDlg& d) {
        EXPECT_EQ(EnabledOf(d), c.onOpen);
        if (*c.click != '\0') {
            // The control is looked up by the name in the table, so a row can click a radio button
            // or the check box alike.
            EXPECT_TRUE(THeadlessBackend::Click(*d.RequireControl<platform::TControl>(c.click)));
        }
        EXPECT_EQ(EnabledOf(d), c.afterClick);
        // Labels, check box, radio buttons and buttons are never disabled.
        for (platform::TControl* always : std::initializer_list<platform::TControl*>{
                 d.Label1, d.Label2, d.Label3, d.Label4, d.CheckOvershoot, d.NoneFiltering,
                 d.LowPassFiltering, d.SubstractNoise, d.Apply, d.Cancel, d.Help, d.GroupBox1, d.RadioGroup2})
            EXPECT_TRUE(always->Enabled()) << always->Name();
    });
}

// The row names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DvLpfEnablingTest, ::testing::ValuesIn(kEnablingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The clicks are not applied, so the filter's own mode is still mdNoneFiltering at each
// reactivation. Had Activate gone by that mode, the resolution list would be disabled again. The
// last flag stays true because a new filter has overshoot on.
TEST_F(DvLpfEditorTest, ReactivationKeepsTheFrequencyResolutionStateOutsideNoFiltering) {
    filter->SetMode(mdNoneFiltering);
    Run([](TDvLpfEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::Click(*d.SubstractNoise));
        d.Activate();  // back from the help window, say
        EXPECT_EQ(EnabledOf(d), (Enabled{false, true, true, true}));
        EXPECT_TRUE(THeadlessBackend::Click(*d.LowPassFiltering));
        d.Activate();
        EXPECT_EQ(EnabledOf(d), (Enabled{true, true, false, true}));
    });
}

TEST_F(DvLpfEditorTest, DisabledControlsRefuseTheUser) {
    filter->SetMode(mdNoneFiltering);
    filter->SetOvershoot(false);
    Run([](TDvLpfEditDlg& d) {
        // Mode none disables the pass band and overshoot off disables the suppression list, so
        // both attempts must report false. Apply then writes back the untouched 0.1.
        EXPECT_FALSE(THeadlessBackend::EnterText(*d.BandWidth, "0.5"));
        EXPECT_FALSE(THeadlessBackend::PickItem(*d.SuppressionDegree, 0));
        ClickApply(d);
    });
    EXPECT_EQ(filter->BandWidth(), 0.1);
}

TEST_F(DvLpfEditorTest, CancelOrCloseBoxChangesNothingAndTellsNoOne) {
    const Settings before{mdSubtractionNoise, 0.4, 3, edMedium, edLarge, true};
    Write(before);
    auto changeEverything = [](TDvLpfEditDlg& d) {
        // The order matters: noise subtraction disables the pass band, so low-pass is chosen
        // before text is entered, and the suppression item is picked before the check box click
        // disables its list.
        EXPECT_TRUE(THeadlessBackend::Click(*d.LowPassFiltering));
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, "0.9"));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.FrequencyResolution, 9));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SuppressionDegree, 0));
        EXPECT_TRUE(THeadlessBackend::Click(*d.CheckOvershoot));
    };
    Run([&](TDvLpfEditDlg& d) {
        changeEverything(d);
        EXPECT_TRUE(THeadlessBackend::Click(*d.Cancel));
    });
    // Leaving the script without pressing a button counts as closing the dialog. The same steps
    // can succeed again only because the cancelled run left the filter as it was.
    Run([&](TDvLpfEditDlg& d) { changeEverything(d); });  // the title bar's close box
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(designer.modified, 0);
}

struct BandCase {
    const char* text;
    double stored;
};

class DvLpfBandTest : public DvLpfEditorTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(DvLpfBandTest, PassBandGoesThroughTheClampingSetter) {
    // The pass band edit takes input only in this mode.
    filter->SetMode(mdLowPassFilter);
    Run([text = GetParam().text](TDvLpfEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, text));
        ClickApply(d);
    });
    EXPECT_EQ(filter->BandWidth(), GetParam().stored);
    EXPECT_EQ(designer.modified, 1);
}

// Values outside 0 to 1 are pulled to the nearer end, so "2" is stored as 1.0 and "-0.5" as 0.0.
// Surrounding spaces and exponents are accepted: " 1e-2 " gives 0.01.
INSTANTIATE_TEST_SUITE_P(Cases, DvLpfBandTest,
                         ::testing::Values(BandCase{"2", 1.0}, BandCase{"-0.5", 0.0}, BandCase{"0.3", 0.3},
                                           BandCase{" 1e-2 ", 0.01}, BandCase{"1", 1.0}, BandCase{"0", 0.0}));

TEST_F(DvLpfEditorTest, ApplyUntouchedWritesTheSameSettingsAndNotifies) {
    const Settings before{mdNoneFiltering, 0.05, 7, edSmall, edLarge, false};
    Write(before);
    Run(ClickApply);
    EXPECT_EQ(Read(), before);
    // The designer is told once even though no value differs.
    EXPECT_EQ(designer.modified, 1);
}

TEST_F(DvLpfEditorTest, PassBandTravelsThroughItsFifteenDigitText) {
    filter->SetBandWidth(1.0 / 3.0);
    Run(ClickApply);
    // Apply parses the text shown, not the original double, so even an untouched value is cut to
    // fifteen digits and no longer equals 1.0 / 3.0.
    EXPECT_EQ(filter->BandWidth(), 0.333333333333333);
}

TEST_F(DvLpfEditorTest, ApplyReadsEveryControlBackIntoItsProperty) {
    Write({mdNoneFiltering, 0.1, 2, edMedium, edMedium, false});
    Run([](TDvLpfEditDlg& d) {
        // This click enables the resolution and subtraction lists used next; likewise the check
        // box must be clicked before its suppression item is picked.
        EXPECT_TRUE(THeadlessBackend::Click(*d.SubstractNoise));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.FrequencyResolution, 9));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SubstractionNoiseDegree, 2));
        EXPECT_TRUE(THeadlessBackend::Click(*d.CheckOvershoot));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SuppressionDegree, 0));
        ClickApply(d);
    });
    // Item 9 becomes resolution 10, item 2 edLarge and item 0 edSmall. The pass band keeps 0.1, as
    // its edit is disabled in this mode.
    EXPECT_EQ(Read(), (Settings{mdSubtractionNoise, 0.1, 10, edSmall, edLarge, true}));
}

TEST_F(DvLpfEditorTest, DisabledControlsAreReadBackToo) {
    // Outlier removal off: its degree is disabled but still read back, unchanged or as last picked.
    Write({mdLowPassFilter, 0.2, 5, edLarge, edSmall, false});
    Run(ClickApply);
    EXPECT_EQ(filter->SuppressionDegree(), edLarge);
    Run([](TDvLpfEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::Click(*d.CheckOvershoot));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SuppressionDegree, 1));
        EXPECT_TRUE(THeadlessBackend::Click(*d.CheckOvershoot));  // off again: the list is disabled
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, "0.7"));
        EXPECT_TRUE(THeadlessBackend::Click(*d.NoneFiltering));  // the pass band is disabled now
        ClickApply(d);
    });
    // Item 1 is stored as edMedium and the text as 0.7, although both controls were disabled again
    // by the time Apply was clicked.
    EXPECT_EQ(Read(), (Settings{mdNoneFiltering, 0.7, 5, edMedium, edSmall, false}));
}

TEST_F(DvLpfEditorTest, NoResolutionSelectedLeavesThePropertyAlone) {
    filter->SetFrequencyResolution(6);
    Run([](TDvLpfEditDlg& d) {
        // Index -1 means no selection; adding one as for a real item would give resolution 0, but
        // the property must stay at 6.
        d.FrequencyResolution->SetItemIndex(-1);
        d.SuppressionDegree->SetItemIndex(-1);
        ClickApply(d);
    });
    EXPECT_EQ(filter->FrequencyResolution(), 6);
    EXPECT_EQ(filter->SuppressionDegree(), edMedium);
}

TEST_F(DvLpfEditorTest, ABadPassBandReachesTheDesignerChangingNothingAndReleasesTheDialog) {
    const Settings before = Read();
    bool released = false;
    backend.Enqueue([&](platform::TForm& shown) {
        auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
        // The dialog owns the sentinel, which sets the flag when it is destroyed along with the
        // dialog.
        new testing::ReleaseSentinel(&d, released);
        EXPECT_TRUE(THeadlessBackend::Click(*d.LowPassFiltering));
        // The comma is no decimal separator here, so the text fails to convert. The mode and
        // degree changed around it must not reach the filter either.
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, "0,5"));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SuppressionDegree, 2));
        ClickApply(d);
    });
    TDvLpfEditor editor(filter, &designer);
    try {
        editor.ExecuteVerb(0);
        // Without this the test would pass when no exception is thrown.
        ADD_FAILURE() << "no conversion error";
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'0,5' is not a valid floating point value");
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(Read(), before);
    EXPECT_EQ(designer.modified, 0);
}

TEST_F(DvLpfEditorTest, WhereTheHostChecksFieldsATypoKeepsTheDialogOpenOnIt) {
    platform::TDialogOptions options;
    options.checkFieldsOnApply = true;
    backend.SetDialogOptions(options);
    const Settings before = Read();
    backend.Enqueue([&](platform::TForm& shown) {
        auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
        EXPECT_TRUE(THeadlessBackend::Click(*d.LowPassFiltering));
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, "abc"));
        EXPECT_TRUE(THeadlessBackend::PickItem(*d.SuppressionDegree, 2));
        ClickApply(d);
        EXPECT_EQ(d.ModalResult(), platform::mrNone);  // still open, every edit in it
        EXPECT_EQ(d.ActiveControl(), d.BandWidth);
        const platform::TLabel& message = d.FieldMessage->Label();
        EXPECT_TRUE(message.Visible());
        EXPECT_EQ(message.Caption(), "'abc' is not a valid floating point value");
        EXPECT_EQ(message.Parent(), d.BandWidth->Parent());
        EXPECT_EQ(message.Top(), d.BandWidth->Top() + 4);
        EXPECT_GT(message.Left(), d.BandWidth->Left() + d.BandWidth->Width());  // beside it
        EXPECT_EQ(Read(), before);
        EXPECT_TRUE(THeadlessBackend::EnterText(*d.BandWidth, "0.25"));
        ClickApply(d);
        EXPECT_EQ(d.ModalResult(), platform::mrOk);
        EXPECT_FALSE(message.Visible());
    });
    TDvLpfEditor editor(filter, &designer);
    editor.ExecuteVerb(0);
    EXPECT_EQ(filter->Mode(), spectral::mdLowPassFilter);
    EXPECT_EQ(filter->BandWidth(), 0.25);
    EXPECT_EQ(filter->SuppressionDegree(), spectral::edLarge);
    EXPECT_EQ(designer.modified, 1);
    EXPECT_EQ(backend.ShownCount(), 1);
}

TEST_F(DvLpfEditorTest, DialogIsReleasedAfterCancelAndApplyToo) {
    // A fresh flag for each way of closing, so the first release can't hide a failure in the
    // second.
    for (bool apply : {false, true}) {
        bool released = false;
        Run([&](TDvLpfEditDlg& d) {
            new testing::ReleaseSentinel(&d, released);
            THeadlessBackend::Click(apply ? *d.Apply : *d.Cancel);
        });
        EXPECT_TRUE(released);
    }
}

TEST_F(DvLpfEditorTest, HelpNamesItsFileAndContextAndKeepsTheDialogOpen) {
    // A different file is set first, to prove that the Help button puts its own in place.
    platform::Application().SetHelpFile("Host.hlp");
    Run([this](TDvLpfEditDlg& d) {
        EXPECT_TRUE(THeadlessBackend::Click(*d.Help));
        // A result of mrNone keeps the modal dialog running, which is why Apply still works below
        // and the designer is told once.
        EXPECT_EQ(d.ModalResult(), platform::mrNone);
        EXPECT_EQ(platform::Application().HelpFile(), "LowPassFilterHelp.hlp");
        EXPECT_EQ(helpCalls, (std::vector<std::pair<std::string, int>>{{"LowPassFilterHelp.hlp", 40}}));
        ClickApply(d);
    });
    EXPECT_EQ(designer.modified, 1);
}

TEST_F(DvLpfEditorTest, WithoutADesignerApplyStillWritesBack) {
    backend.Enqueue([](platform::TForm& shown) {
        auto& d = dynamic_cast<TDvLpfEditDlg&>(shown);
        THeadlessBackend::Click(*d.NoneFiltering);
        ClickApply(d);
    });
    // Built by hand because Run passes a designer. With a null one, Apply must store the values
    // and skip the notification.
    TDvLpfEditor editor(filter, nullptr);
    editor.ExecuteVerb(0);
    EXPECT_EQ(filter->Mode(), mdNoneFiltering);
}

}  // namespace
}  // namespace zembrol::design
