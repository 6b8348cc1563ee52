#include "design/FieldCheck.hpp"

#include <algorithm>

#include "platform/forms/Forms.hpp"
#include "platform/forms/SysUtils.hpp"

namespace zembrol::design {

void ConvertsToFloat(std::string_view text) {
    platform::StrToFloat(text);
}

void ConvertsToInt(std::string_view text) {
    platform::StrToInt(text);
}

TFieldMessage::TFieldMessage(platform::TWinControl& frame)
    : FLabel(std::make_unique<platform::TLabel>(nullptr)) {
    FLabel->SetParent(&frame);
    FLabel->SetVisible(false);
}

bool FieldsConvert(TFieldMessage& message, const std::vector<std::pair<platform::TEdit*, TConvert>>& fields) {
    if (!platform::FormBackend().DialogOptions().checkFieldsOnApply) return true;
    platform::TLabel& label = message.Label();
    for (const auto& [field, convert] : fields) {
        try {
            convert(field->Text());
        } catch (const platform::EConvertError& e) {
            // On the field's line, right of it, as far as the frame goes.
            const int left = field->Left() + field->Width() + 8;
            const int width = label.Parent() != nullptr ? label.Parent()->Width() - left - 8 : 200;
            label.SetBounds(left, field->Top() + 4, std::max(width, 0), 13);
            label.SetCaption(e.what());
            label.SetVisible(true);
            field->SetFocus();
            return false;
        }
    }
    label.SetVisible(false);
    return true;
}

}  // namespace zembrol::design
