#pragma once
/// TForm: a top-level window of controls, shown modally by the installed backend, and built from its
/// form description (form text, see FormText.hpp) with its handlers bound by name:
///
///     object DvLpfEditDlg: TDvLpfEditDlg
///       Caption = 'Редактор компонента'
///       ClientWidth = 441
///       OnActivate = FormActivate
///       object Apply: TButton
///         Left = 32
///         OnClick = ApplyClick
///       end
///     end
///
///     form.ReadDescription(text, "TDVLPFEDITDLG",
///                          {{"FormActivate", [this](TObject* s) { FormActivate(s); }},
///                           {"ApplyClick", [this](TObject* s) { ApplyClick(s); }}});
///
/// Nested objects are the parent's controls; the form owns them all. Properties of the form: Left, Top
/// (design position), ClientWidth, ClientHeight, Caption, BorderStyle, Color, Font.Name, Font.Height,
/// Font.Color, OnActivate. Of a control: Left, Top, Width, Height, Caption, Text, TabOrder, Enabled,
/// Visible, OnClick; TCheckBox and TRadioButton also Checked, TCheckBox Alignment; TComboBox Style and
/// ItemHeight. Anything else is an error naming the description, the line and the property.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FormText.hpp"
#include "platform/forms/Controls.hpp"

namespace zembrol::platform {

/// A colour: 0x00BBGGRR, or a system colour with the top bit set.
using TColor = std::uint32_t;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clBtnFace = 0x8000000F;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels (here 8 points at 96 pixels per inch)
    TColor Color = clWindowText;
};

enum TFormBorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

/// Modal results: what ShowModal returns.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TForm : public TWinControl {
public:
    //==== construction ==========================================================
    explicit TForm(TComponent* owner);  // owner may be nullptr; the form owns its controls

    //==== published properties ==================================================
    /// The form's Left and Top are its design position on the screen; Width and Height its client size.
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientWidth(int value) { SetWidth(value); }
    void SetClientHeight(int value) { SetHeight(value); }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value) { FBorderStyle = value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    const TFont& Font() const { return FFont; }
    TFont& Font() { return FFont; }
    const TNotifyEvent& OnActivate() const { return FOnActivate; }
    void SetOnActivate(TNotifyEvent value) { FOnActivate = std::move(value); }

    //==== modal use =============================================================
    /// Shows the form through the installed backend until a modal result is set or the form is closed;
    /// returns the modal result, mrCancel when the form was closed without one.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    /// A non-zero result ends ShowModal.
    void SetModalResult(int value);
    /// Fires OnActivate; the backend calls it each time the form becomes the active window.
    void Activate() { FOnActivate(this); }

    //==== building from a description ===========================================
    struct THandler {
        std::string name;
        std::function<void(TObject*)> method;
    };
    /// Sets the form's properties, creates its controls and binds the events to `handlers` by name.
    /// Throws EFormError naming `fileName` and the line.
    void ReadDescription(const FormObject& root, const std::string& fileName,
                         const std::vector<THandler>& handlers);
    /// Parses `text` as form text first.
    void ReadDescription(std::string_view text, const std::string& fileName,
                         const std::vector<THandler>& handlers);

    /// The owned control of that name and class, or nullptr.
    template <typename T>
    T* FindControl(std::string_view name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }
    /// The same for a control the form class relies on: throws std::logic_error when it is missing.
    template <typename T>
    T* RequireControl(std::string_view name) const {
        if (T* control = FindControl<T>(name)) return control;
        throw std::logic_error(FormName() + " has no " + std::string(name) + " of the expected class");
    }

private:
    std::string FormName() const { return Name(); }
    TFormBorderStyle FBorderStyle = bsSizeable;
    TColor FColor = clBtnFace;
    TFont FFont;
    TNotifyEvent FOnActivate;
    int FModalResult = mrNone;
};

/// The backend that shows forms: FLTK for a user, headless for tests and scripts.
class TFormBackend {
public:
    virtual ~TFormBackend() = default;
    /// Shows `form` modally, fires its OnActivate when it becomes active, and returns when the form's
    /// ModalResult is set (its value) or the form is closed (mrCancel).
    virtual int ShowModal(TForm& form) = 0;
    /// Called when a shown form's ModalResult became non-zero.
    virtual void ModalResultSet(TForm& /*form*/) {}
};

/// The installed backend; the headless one (which closes every form at once) until another is set.
TFormBackend& FormBackend();
/// Installs `backend` (nullptr: the headless default) and returns the previous one.
TFormBackend* SetFormBackend(TFormBackend* backend);

}  // namespace zembrol::platform
