#pragma once
/// TRqKalmanFilteringEditDlg: the Kalman filter's settings dialog, built from its form description
/// (resource TRQKALMANFILTERINGEDITDLG). No control is ever disabled. Apply closes with mrOk (once
/// Exponent and SizeTeaching convert, where the host checks fields: FieldCheck.hpp), Cancel with
/// mrCancel, and so does Escape where the host asks for it; Help opens context 1010 of
/// "PloventHelp.hlp".
#include <memory>

#include "design/FieldCheck.hpp"
#include "platform/forms/Forms.hpp"

namespace zembrol::design {

using platform::TButton;
using platform::TEdit;
using platform::TForm;
using platform::TGroupBox;
using platform::TLabel;
using platform::TObject;
using platform::TRadioButton;
using platform::TRadioGroup;

class TRqKalmanFilteringEditDlg : public TForm {
public:
    explicit TRqKalmanFilteringEditDlg(platform::TComponent* owner);

    //==== controls, as named in the description =================================
    TGroupBox* GroupBox1;
    TLabel* Label1;
    TLabel* Label2;
    TEdit* Exponent;
    TEdit* SizeTeaching;
    TButton* Apply;
    TButton* Cancel;
    TRadioGroup* RadioGroup2;
    TRadioButton* Recursive;
    TRadioButton* MovingAverage;
    TButton* Help;
    /// Beside the first field that is no integer when Apply is pressed (FieldCheck.hpp).
    std::unique_ptr<TFieldMessage> FieldMessage;

    //==== handlers ==============================================================
    void ApplyClick(TObject* Sender);
    void CancelClick(TObject* Sender);
    void HelpClick(TObject* Sender);
};

}  // namespace zembrol::design
