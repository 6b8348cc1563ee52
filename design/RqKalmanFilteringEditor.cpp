/*
 * Shows a Kalman filter's mode and two whole numbers in a modal dialog and writes them back when
 * it ends with mrOk. ExecuteVerb holds the complete exchange, and the dialog lives only for that
 * call. Any other way of closing leaves the filter and the designer untouched.
 */
#include "design/RqKalmanFilteringEditor.hpp"

#include <memory>

#include "design/EditorCaption.hpp"
#include "design/RqKalmanFilteringEditDlg.hpp"
#include "kalman/KalmanFiltering.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::design {

using kalman::TKalmanFiltering;

int TRqKalmanFilteringEditor::GetVerbCount() {
    return 1;
}

std::string TRqKalmanFilteringEditor::GetVerb(int Index) {
    return Index == 0 ? "Edit KalmanFiltering" : "Undefined Menu";
}

void TRqKalmanFilteringEditor::ExecuteVerb(int Index) {
    if (Index != 0) return;
    auto* filter = dynamic_cast<TKalmanFiltering*>(Component());
    if (filter == nullptr) return;

    // Released on every way out, also when a conversion below throws.
    auto dialog = std::make_unique<TRqKalmanFilteringEditDlg>(nullptr);
    dialog->SetCaption(EditorCaptionPrefix(*filter) + dialog->Caption());
    if (filter->Mode() == kalman::mdRecursive) {
        dialog->Recursive->SetChecked(true);
    } else {
        // Any mode other than mdRecursive appears as MovingAverage, and applying stores
        // mdMovingaverage for it.
        dialog->MovingAverage->SetChecked(true);
    }
    dialog->Exponent->SetText(platform::IntToStr(filter->FilterExponent()));
    dialog->SizeTeaching->SetText(platform::IntToStr(filter->SizeTeachingSequence()));

    if (dialog->ShowModal() != platform::mrOk) return;

    filter->SetMode(dialog->Recursive->Checked() ? kalman::mdRecursive : kalman::mdMovingaverage);
    // Each text is converted just before its own setter: with "4" and "abc", the exponent becomes
    // 4 and then the second conversion throws.
    filter->SetFilterExponent(platform::StrToInt(dialog->Exponent->Text()));
    filter->SetSizeTeachingSequence(platform::StrToInt(dialog->SizeTeaching->Text()));
    // Reached only when both conversions succeeded; without a designer the new values simply stay
    // in the filter.
    if (GetDesigner() != nullptr) GetDesigner()->Modified();
}

void RqKalmanFilteringEditor::Register() {
    platform::RegisterComponentEditor(
        platform::ComponentClass<TKalmanFiltering>("TKalmanFiltering"),
        platform::EditorClass<TRqKalmanFilteringEditor>("TRqKalmanFilteringEditor"));
}

}  // namespace zembrol::design
