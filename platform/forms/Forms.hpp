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
///     static const ClassInfo dialogClass = ClassInfo::Of<TDvLpfEditDlg>("TDvLpfEditDlg", TForm::Info());
///     HandlerTable handlers;
///     handlers.Add("FormActivate", this, &TDvLpfEditDlg::FormActivate)
///         .Add("ApplyClick", this, &TDvLpfEditDlg::ApplyClick);
///     ReadDescription(text, "TDVLPFEDITDLG", dialogClass, handlers);
///
/// The description is read by ReadFormInto (FormFile.hpp), through the property tables of TForm and
/// of the controls (ControlsInfo.cpp), so it is checked whole before anything is built and a bad one
/// builds nothing. Nested objects are the parent's controls (only forms, group boxes and radio groups
/// hold controls); the form owns them all. Properties of the form: Left, Top (design position),
/// ClientWidth, ClientHeight, Caption, BorderStyle, Color, Font.Name, Font.Height, Font.Color,
/// OnActivate. Of a control: Left, Top, Width, Height, Caption, Text, TabOrder, Enabled, Visible,
/// OnClick; TCheckBox and TRadioButton also Checked, TCheckBox Alignment; TComboBox Style and
/// ItemHeight. Anything else is an error naming the description, the line and the property.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../FormText.hpp"
#include "../Properties.hpp"
#include "Controls.hpp"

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
    /// Published properties of a form, for form descriptions (ControlsInfo.cpp).
    static const ClassInfo& Info();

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
    /// The control last given the focus by its SetFocus (a user's moves of the focus on screen are
    /// the backend's own); nullptr before any.
    TControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TControl* control) { FActiveControl = control; }

    //==== building from a description ===========================================
    /// Reads the form's description into the form: its name and properties, its controls, and its
    /// events bound to `handlers` by name once everything else is set (so loading fires nothing).
    /// `formClass` is the table of the form's own class, named as the description names it (TForm's
    /// properties, see above). Throws EFormError naming `fileName` and the line.
    void ReadDescription(std::string_view text, const std::string& fileName, const ClassInfo& formClass,
                         const HandlerTable& handlers);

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
    // The font's parts, as the property table publishes them.
    const std::string& FontName() const { return FFont.Name; }
    void SetFontName(std::string value) { FFont.Name = std::move(value); }
    int FontHeight() const { return FFont.Height; }
    void SetFontHeight(int value) { FFont.Height = value; }
    TColor FontColor() const { return FFont.Color; }
    void SetFontColor(TColor value) { FFont.Color = value; }

    TFormBorderStyle FBorderStyle = bsSizeable;
    TColor FColor = clBtnFace;
    TFont FFont;
    TNotifyEvent FOnActivate;
    int FModalResult = mrNone;
    TControl* FActiveControl = nullptr;
};

/// What a host asks of its dialogs beyond what their descriptions and handlers say, each off by
/// default so that a dialog behaves as it always has. The designer turns them all on.
struct TDialogOptions {
    /// Apply checks that each text field converts before the dialog closes; the first that does not
    /// gets the focus and the converter's message beside it, and the dialog stays open.
    bool checkFieldsOnApply = false;
    /// Escape presses the form's Cancel button (TButton::IsCancel), as in native dialogs.
    bool escapeCancels = false;
    /// Up and Down on a drop-down list choose the item above or below (not the next control).
    bool arrowsChooseItems = false;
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

    const TDialogOptions& DialogOptions() const { return FDialogOptions; }
    void SetDialogOptions(const TDialogOptions& options) { FDialogOptions = options; }

private:
    TDialogOptions FDialogOptions;
};

/// The installed backend; until another is set, a default one that closes every form at once
/// (ShowModal returns mrCancel without activating it), as with no display.
TFormBackend& FormBackend();
/// Installs `backend` (nullptr: the default) and returns the previous one.
TFormBackend* SetFormBackend(TFormBackend* backend);

}  // namespace zembrol::platform
