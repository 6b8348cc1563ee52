#pragma once
/// Apply's check of a dialog's text fields, where the host asks for it
/// (platform::TDialogOptions::checkFieldsOnApply): each field must convert as the editor converts it
/// once the dialog has closed. The first that does not gets the keyboard focus and the converter's
/// message beside it, and the dialog stays open with every edit in it. Without the option every field
/// passes, and the editor's conversion reports a typo after the dialog closed, as it always has.
///
///     class TDlg : public TForm { ... TFieldMessage Message{*GroupBox1}; };
///     void TDlg::ApplyClick(TObject*) {
///         if (!FieldsConvert(Message, {{BandWidth, &ConvertsToFloat}})) return;
///         SetModalResult(mrOk);
///     }
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forms/Controls.hpp"

namespace zembrol::design {

/// Throws platform::EConvertError for a text the editor's conversion refuses.
using TConvert = void (*)(std::string_view text);
void ConvertsToFloat(std::string_view text);
void ConvertsToInt(std::string_view text);

/// The label for the message: a control of the fields' frame, hidden until there is a message. It
/// belongs to no owner, so the dialog's components stay those of its description.
class TFieldMessage {
public:
    explicit TFieldMessage(platform::TWinControl& frame);
    platform::TLabel& Label() const { return *FLabel; }

private:
    std::unique_ptr<platform::TLabel> FLabel;
};

/// True when Apply may close the dialog. The fields lie in the message's frame.
bool FieldsConvert(TFieldMessage& message, const std::vector<std::pair<platform::TEdit*, TConvert>>& fields);

}  // namespace zembrol::design
