#pragma once
/// TRqKalmanFilteringEditDlg: the Kalman filter's settings dialog, built from its form description
/// (resource TRQKALMANFILTERINGEDITDLG). No control is ever disabled. Apply closes with mrOk, Cancel
/// with mrCancel; Help opens context 1010 of "PloventHelp.hlp".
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

    //==== handlers ==============================================================
    void ApplyClick(TObject* Sender);
    void CancelClick(TObject* Sender);
    void HelpClick(TObject* Sender);
};

}  // namespace zembrol::design
