/*
 * Carries a low-pass filter's properties into a modal dialog and, once confirmed, back into the
 * filter. ExecuteVerb does the whole round trip: it fills the controls, waits in ShowModal, then
 * reads the same controls again. The combo boxes work by position, so the order in which items are
 * added defines what an index means on the way back. Registration ties this editor to the filter
 * class for the designer.
 */
#include "design/DvLpfEditor.hpp"

#include <memory>

#include "design/DvLpfEditDlg.hpp"
#include "design/EditorCaption.hpp"
#include "platform/forms/SysUtils.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol::design {

using spectral::TEnumDegree;
using spectral::TLowPassFilter;

namespace {

// The order must follow the values of TEnumDegree, since an item's index is cast straight to it:
// picking "Medium" gives index 1 and so TEnumDegree(1).
const char* const kDegreeItems[] = {"Small", "Medium", "Large"};

}  // namespace

int TDvLpfEditor::GetVerbCount() {
    return 1;
}

std::string TDvLpfEditor::GetVerb(int Index) {
    return Index == 0 ? "Edit LowPassFilter" : "Undefined Menu";
}

void TDvLpfEditor::ExecuteVerb(int Index) {
    if (Index != 0) return;
    // The cast gives null for a missing component as well as for one of another class; in both
    // cases no dialog opens.
    auto* filter = dynamic_cast<TLowPassFilter*>(Component());
    if (filter == nullptr) return;

    // Released on every way out, also when a conversion below throws.
    auto dialog = std::make_unique<TDvLpfEditDlg>(nullptr);
    // For a filter LowPassFilter1 owned by Form1, this puts "Form1.LowPassFilter1 - " before the
    // caption from the description.
    dialog->SetCaption(EditorCaptionPrefix(*filter) + dialog->Caption());
    switch (filter->Mode()) {
        case spectral::mdNoneFiltering:
            dialog->NoneFiltering->SetChecked(true);
            break;
        case spectral::mdLowPassFilter:
            dialog->LowPassFiltering->SetChecked(true);
            break;
        // Takes mdSubtractionNoise and any other value alike; applying the dialog then stores
        // mdSubtractionNoise.
        default:
            dialog->SubstractNoise->SetChecked(true);
            break;
    }
    dialog->BandWidth->SetText(platform::FloatToStr(filter->BandWidth()));
    // The items must exist before one is selected. They start at 1 and indexes at 0, so a
    // resolution of 2 selects index 1, the item "2".
    for (int i = 1; i <= 10; ++i) dialog->FrequencyResolution->AddItem(platform::IntToStr(i));
    dialog->FrequencyResolution->SetItemIndex(filter->FrequencyResolution() - 1);
    if (filter->Overshoot()) dialog->CheckOvershoot->SetChecked(true);
    for (const char* item : kDegreeItems) dialog->SuppressionDegree->AddItem(item);
    for (const char* item : kDegreeItems) dialog->SubstractionNoiseDegree->AddItem(item);
    dialog->SuppressionDegree->SetItemIndex(filter->SuppressionDegree());
    dialog->SubstractionNoiseDegree->SetItemIndex(filter->SubstractionNoiseDegree());

    // Closing the window by its close box ends here too, before any setter has run.
    if (dialog->ShowModal() != platform::mrOk) return;

    // Disabled controls are read too: they still show what was put there above.
    filter->SetBandWidth(platform::StrToFloat(dialog->BandWidth->Text()));
    // A negative index, as with nothing selected, keeps the filter's present degree instead of
    // casting a value outside the enum.
    if (int i = dialog->SuppressionDegree->ItemIndex(); i >= 0 && i <= 2)
        filter->SetSuppressionDegree(static_cast<TEnumDegree>(i));
    // Reverses the offset used when filling: index 4 gives 5. An index of -1 would pass 0, which
    // is left to the setter's clamping.
    filter->SetFrequencyResolution(dialog->FrequencyResolution->ItemIndex() + 1);
    filter->SetOvershoot(dialog->CheckOvershoot->Checked());
    if (int i = dialog->SubstractionNoiseDegree->ItemIndex(); i >= 0 && i <= 2)
        filter->SetSubstractionNoiseDegree(static_cast<TEnumDegree>(i));
    if (dialog->NoneFiltering->Checked()) {
        filter->SetMode(spectral::mdNoneFiltering);
    } else if (dialog->LowPassFiltering->Checked()) {
        filter->SetMode(spectral::mdLowPassFilter);
    } else {
        filter->SetMode(spectral::mdSubtractionNoise);
    }
    // Told once, after all the properties are written, and even when no value differs. An editor
    // may run without a designer.
    if (GetDesigner() != nullptr) GetDesigner()->Modified();
}

void DvLpfEditor::Register() {
    platform::RegisterComponentEditor(platform::ComponentClass<TLowPassFilter>("TLowPassFilter"),
                                      platform::EditorClass<TDvLpfEditor>("TDvLpfEditor"));
}

}  // namespace zembrol::design
