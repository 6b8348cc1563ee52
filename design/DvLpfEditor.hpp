#pragma once
/// TDvLpfEditor: the component editor of TLowPassFilter. Its one verb, "Edit LowPassFilter", opens
/// TDvLpfEditDlg filled from the filter's properties; Apply writes them back (BandWidth first, through
/// SetBandWidth and SetFrequencyResolution where the filter clamps) and tells the designer. A pass band
/// that is not a number throws platform::EConvertError out of ExecuteVerb before anything changed.
#include <string>

#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::design {

class TDvLpfEditor : public platform::TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;

    void ExecuteVerb(int Index) override;
    std::string GetVerb(int Index) override;  // "Edit LowPassFilter" for 0, "Undefined Menu" otherwise
    int GetVerbCount() override;              // 1
};

namespace DvLpfEditor {
/// Binds TDvLpfEditor to TLowPassFilter.
void Register();
}  // namespace DvLpfEditor

}  // namespace zembrol::design
