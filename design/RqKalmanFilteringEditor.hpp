#pragma once
/// TRqKalmanFilteringEditor: the component editor of TKalmanFiltering. Its one verb, "Edit
/// KalmanFiltering", opens TRqKalmanFilteringEditDlg filled from the filter's properties; Apply writes
/// Mode, then FilterExponent and SizeTeachingSequence through their clamping setters, and tells the
/// designer. A text that is not a whole number throws platform::EConvertError out of ExecuteVerb; what
/// was written before it keeps its new value and the designer is not told.
#include <string>

#include "platform/designintf/DesignIntf.hpp"

namespace zembrol::design {

class TRqKalmanFilteringEditor : public platform::TComponentEditor {
public:
    using TComponentEditor::TComponentEditor;

    void ExecuteVerb(int Index) override;
    std::string GetVerb(int Index) override;  // "Edit KalmanFiltering" for 0, "Undefined Menu" otherwise
    int GetVerbCount() override;              // 1
};

namespace RqKalmanFilteringEditor {
/// Binds TRqKalmanFilteringEditor to TKalmanFiltering.
void Register();
}  // namespace RqKalmanFilteringEditor

}  // namespace zembrol::design
