#include "design/DvLpfEditDlg.hpp"

#include "design/PackageResources.hpp"
#include "platform/Application.hpp"

namespace zembrol::design {

namespace {

const platform::ClassInfo& DialogClass() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every dialog created.
    static const platform::ClassInfo info =
        platform::ClassInfo::Of<TDvLpfEditDlg>("TDvLpfEditDlg", TForm::Info());
    return info;
}

}  // namespace

TDvLpfEditDlg::TDvLpfEditDlg(platform::TComponent* owner) : TForm(owner) {
    platform::HandlerTable handlers;
    handlers.Add("ApplyClick", this, &TDvLpfEditDlg::ApplyClick)
        .Add("CancelClick", this, &TDvLpfEditDlg::CancelClick)
        .Add("FormActivate", this, &TDvLpfEditDlg::FormActivate)
        .Add("NoneFilteringClick", this, &TDvLpfEditDlg::NoneFilteringClick)
        .Add("LowPassFilteringClick", this, &TDvLpfEditDlg::LowPassFilteringClick)
        .Add("SubstractNoiseClick", this, &TDvLpfEditDlg::SubstractNoiseClick)
        .Add("CheckOvershootClick", this, &TDvLpfEditDlg::CheckOvershootClick)
        .Add("HelpClick", this, &TDvLpfEditDlg::HelpClick);
    ReadDescription(FormDescriptionText("TDVLPFEDITDLG"), "TDVLPFEDITDLG", DialogClass(), handlers);
    GroupBox1 = RequireControl<TGroupBox>("GroupBox1");
    Label1 = RequireControl<TLabel>("Label1");
    Label2 = RequireControl<TLabel>("Label2");
    Label3 = RequireControl<TLabel>("Label3");
    Label4 = RequireControl<TLabel>("Label4");
    BandWidth = RequireControl<TEdit>("BandWidth");
    FrequencyResolution = RequireControl<TComboBox>("FrequencyResolution");
    SubstractionNoiseDegree = RequireControl<TComboBox>("SubstractionNoiseDegree");
    CheckOvershoot = RequireControl<TCheckBox>("CheckOvershoot");
    SuppressionDegree = RequireControl<TComboBox>("SuppressionDegree");
    Apply = RequireControl<TButton>("Apply");
    Cancel = RequireControl<TButton>("Cancel");
    RadioGroup2 = RequireControl<TRadioGroup>("RadioGroup2");
    NoneFiltering = RequireControl<TRadioButton>("NoneFiltering");
    LowPassFiltering = RequireControl<TRadioButton>("LowPassFiltering");
    SubstractNoise = RequireControl<TRadioButton>("SubstractNoise");
    Help = RequireControl<TButton>("Help");
    Cancel->SetCancel(true);
    FieldMessage = std::make_unique<TFieldMessage>(*GroupBox1);
}

void TDvLpfEditDlg::ApplyClick(TObject*) {
    if (!FieldsConvert(*FieldMessage, {{BandWidth, &ConvertsToFloat}})) return;
    SetModalResult(platform::mrOk);
}

void TDvLpfEditDlg::CancelClick(TObject*) {
    SetModalResult(platform::mrCancel);
}

// Derives the states from what is checked now, not from a click, so it can run again on each
// activation, for instance when a help window over the dialog closes.
void TDvLpfEditDlg::FormActivate(TObject*) {
    if (NoneFiltering->Checked()) {
        BandWidth->SetEnabled(false);
        FrequencyResolution->SetEnabled(false);
        SubstractionNoiseDegree->SetEnabled(false);
    } else if (LowPassFiltering->Checked()) {
        BandWidth->SetEnabled(true);
        SubstractionNoiseDegree->SetEnabled(false);
    } else {
        // Reached whenever neither other button is checked; SubstractNoise itself is not tested.
        BandWidth->SetEnabled(false);
        SubstractionNoiseDegree->SetEnabled(true);
    }
    // Outside the mode chain because it depends on the check box alone: with NoneFiltering and
    // CheckOvershoot both on, SuppressionDegree is still enabled.
    SuppressionDegree->SetEnabled(CheckOvershoot->Checked());
}

// Like the other two mode handlers, sets all three mode-dependent controls, so the result does not
// depend on which mode was chosen before.
void TDvLpfEditDlg::NoneFilteringClick(TObject*) {
    BandWidth->SetEnabled(false);
    FrequencyResolution->SetEnabled(false);
    SubstractionNoiseDegree->SetEnabled(false);
}

void TDvLpfEditDlg::LowPassFilteringClick(TObject*) {
    BandWidth->SetEnabled(true);
    FrequencyResolution->SetEnabled(true);
    SubstractionNoiseDegree->SetEnabled(false);
}

void TDvLpfEditDlg::SubstractNoiseClick(TObject*) {
    BandWidth->SetEnabled(false);
    FrequencyResolution->SetEnabled(true);
    SubstractionNoiseDegree->SetEnabled(true);
}

void TDvLpfEditDlg::CheckOvershootClick(TObject*) {
    SuppressionDegree->SetEnabled(CheckOvershoot->Checked());
}

void TDvLpfEditDlg::HelpClick(TObject*) {
    // The file is set first because the context number is looked up in the current help file. The
    // application object is shared with the other dialog, which sets its own file the same way.
    platform::Application().SetHelpFile("LowPassFilterHelp.hlp");
    platform::Application().HelpContext(40);
}

}  // namespace zembrol::design
