#pragma once
/// TDvLpfEditDlg: the low-pass filter's settings dialog, built from its form description (resource
/// TDVLPFEDITDLG). Its handlers keep the value controls' enabled states in step with the chosen mode:
///
// clang-format off
/// | event                             | BandWidth | FrequencyResolution | SubstractionNoiseDegree | SuppressionDegree |
/// |-----------------------------------|-----------|---------------------|-------------------------|-------------------|
/// | FormActivate, NoneFiltering on    | off       | off                 | off                     | = CheckOvershoot  |
/// | FormActivate, LowPassFiltering on | on        | unchanged           | off                     | = CheckOvershoot  |
/// | FormActivate, SubstractNoise on   | off       | unchanged           | on                      | = CheckOvershoot  |
/// | NoneFilteringClick                | off       | off                 | off                     | unchanged         |
/// | LowPassFilteringClick             | on        | on                  | off                     | unchanged         |
/// | SubstractNoiseClick               | off       | on                  | on                      | unchanged         |
/// | CheckOvershootClick               | unchanged | unchanged           | unchanged               | = CheckOvershoot  |
// clang-format on
///
/// Apply closes with mrOk (once BandWidth converts, where the host checks fields: FieldCheck.hpp),
/// Cancel with mrCancel, and so does Escape where the host asks for it; Help opens context 40 of
/// "LowPassFilterHelp.hlp".
#include <memory>

#include "design/FieldCheck.hpp"
#include "platform/forms/Forms.hpp"

namespace zembrol::design {

using platform::TButton;
using platform::TCheckBox;
using platform::TComboBox;
using platform::TEdit;
using platform::TForm;
using platform::TGroupBox;
using platform::TLabel;
using platform::TObject;
using platform::TRadioButton;
using platform::TRadioGroup;

class TDvLpfEditDlg : public TForm {
public:
    explicit TDvLpfEditDlg(platform::TComponent* owner);

    //==== controls, as named in the description =================================
    TGroupBox* GroupBox1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TLabel* Label4;
    TEdit* BandWidth;
    TComboBox* FrequencyResolution;
    TComboBox* SubstractionNoiseDegree;
    TCheckBox* CheckOvershoot;
    TComboBox* SuppressionDegree;
    TButton* Apply;
    TButton* Cancel;
    TRadioGroup* RadioGroup2;
    TRadioButton* NoneFiltering;
    TRadioButton* LowPassFiltering;
    TRadioButton* SubstractNoise;
    TButton* Help;
    /// Beside BandWidth when Apply finds it is no number (FieldCheck.hpp).
    std::unique_ptr<TFieldMessage> FieldMessage;

    //==== handlers ==============================================================
    void ApplyClick(TObject* Sender);
    void CancelClick(TObject* Sender);
    void FormActivate(TObject* Sender);
    void NoneFilteringClick(TObject* Sender);
    void LowPassFilteringClick(TObject* Sender);
    void SubstractNoiseClick(TObject* Sender);
    void CheckOvershootClick(TObject* Sender);
    void HelpClick(TObject* Sender);
};

}  // namespace zembrol::design
