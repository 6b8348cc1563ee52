#include "design/RqKalmanFilteringEditDlg.hpp"

#include "design/PackageResources.hpp"
#include "platform/Application.hpp"

namespace zembrol::design {

namespace {

const platform::ClassInfo& DialogClass() {
    static const platform::ClassInfo info =
        platform::ClassInfo::Of<TRqKalmanFilteringEditDlg>("TRqKalmanFilteringEditDlg", TForm::Info());
    return info;
}

}  // namespace

TRqKalmanFilteringEditDlg::TRqKalmanFilteringEditDlg(platform::TComponent* owner) : TForm(owner) {
    platform::HandlerTable handlers;
    handlers.Add("ApplyClick", this, &TRqKalmanFilteringEditDlg::ApplyClick)
        .Add("CancelClick", this, &TRqKalmanFilteringEditDlg::CancelClick)
        .Add("HelpClick", this, &TRqKalmanFilteringEditDlg::HelpClick);
    ReadDescription(FormDescriptionText("TRQKALMANFILTERINGEDITDLG"), "TRQKALMANFILTERINGEDITDLG",
                    DialogClass(), handlers);
    GroupBox1 = RequireControl<TGroupBox>("GroupBox1");
    Label1 = RequireControl<TLabel>("Label1");
    Label2 = RequireControl<TLabel>("Label2");
    Exponent = RequireControl<TEdit>("Exponent");
    SizeTeaching = RequireControl<TEdit>("SizeTeaching");
    Apply = RequireControl<TButton>("Apply");
    Cancel = RequireControl<TButton>("Cancel");
    RadioGroup2 = RequireControl<TRadioGroup>("RadioGroup2");
    Recursive = RequireControl<TRadioButton>("Recursive");
    MovingAverage = RequireControl<TRadioButton>("MovingAverage");
    Help = RequireControl<TButton>("Help");
    Cancel->SetCancel(true);
    FieldMessage = std::make_unique<TFieldMessage>(*GroupBox1);
}

void TRqKalmanFilteringEditDlg::ApplyClick(TObject*) {
    if (!FieldsConvert(*FieldMessage, {{Exponent, &ConvertsToInt}, {SizeTeaching, &ConvertsToInt}})) return;
    SetModalResult(platform::mrOk);
}

void TRqKalmanFilteringEditDlg::CancelClick(TObject*) {
    SetModalResult(platform::mrCancel);
}

void TRqKalmanFilteringEditDlg::HelpClick(TObject*) {
    // Set on every click, because the other dialog points the same application object at a
    // different help file.
    platform::Application().SetHelpFile("PloventHelp.hlp");
    platform::Application().HelpContext(1010);
}

}  // namespace zembrol::design
