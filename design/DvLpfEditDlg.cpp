#include "design/DvLpfEditDlg.hpp"

#include "design/PackageResources.hpp"
#include "platform/Application.hpp"

namespace zembrol::design {

TDvLpfEditDlg::TDvLpfEditDlg(platform::TComponent* owner) : TForm(owner) {
    auto bind = [this](void (TDvLpfEditDlg::*method)(TObject*)) {
        return [this, method](TObject* sender) { (this->*method)(sender); };
    };
    ReadDescription(FormDescriptionText("TDVLPFEDITDLG"), "TDVLPFEDITDLG",
                    {{"ApplyClick", bind(&TDvLpfEditDlg::ApplyClick)},
                     {"CancelClick", bind(&TDvLpfEditDlg::CancelClick)},
                     {"FormActivate", bind(&TDvLpfEditDlg::FormActivate)},
                     {"NoneFilteringClick", bind(&TDvLpfEditDlg::NoneFilteringClick)},
                     {"LowPassFilteringClick", bind(&TDvLpfEditDlg::LowPassFilteringClick)},
                     {"SubstractNoiseClick", bind(&TDvLpfEditDlg::SubstractNoiseClick)},
                     {"CheckOvershootClick", bind(&TDvLpfEditDlg::CheckOvershootClick)},
                     {"HelpClick", bind(&TDvLpfEditDlg::HelpClick)}});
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
}

void TDvLpfEditDlg::ApplyClick(TObject*) {
    SetModalResult(platform::mrOk);
}

void TDvLpfEditDlg::CancelClick(TObject*) {
    SetModalResult(platform::mrCancel);
}

void TDvLpfEditDlg::FormActivate(TObject*) {
    if (NoneFiltering->Checked()) {
        BandWidth->SetEnabled(false);
        FrequencyResolution->SetEnabled(false);
        SubstractionNoiseDegree->SetEnabled(false);
    } else if (LowPassFiltering->Checked()) {
        BandWidth->SetEnabled(true);
        SubstractionNoiseDegree->SetEnabled(false);
    } else {
        BandWidth->SetEnabled(false);
        SubstractionNoiseDegree->SetEnabled(true);
    }
    SuppressionDegree->SetEnabled(CheckOvershoot->Checked());
}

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
    platform::Application().SetHelpFile("LowPassFilterHelp.hlp");
    platform::Application().HelpContext(40);
}

}  // namespace zembrol::design
