#pragma once
/// Forms' standard controls. A control is owned by its form (the form destroys it) and shown inside
/// its Parent; Left and Top are relative to the parent's top-left corner. The controls hold the state;
/// a backend (FLTK, headless) mirrors it on screen through a TControlPeer and feeds user actions back
/// through Press, SetText and SetItemIndex, so that the handlers run the same way in every backend.
///
/// As in the framework the dialogs come from, changing Checked fires OnClick: a radio button when it
/// becomes checked (its siblings turn off), a check box on every change. A form being read from its
/// description binds its events only after every property is set, so loading fires nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "../Component.hpp"
#include "../Events.hpp"

namespace zembrol::platform {

class ClassInfo;
class TWinControl;
class TForm;

/// A backend's mirror of one control; StateChanged is called after a shown property changed.
class TControlPeer {
public:
    virtual ~TControlPeer() = default;
    virtual void StateChanged() = 0;
    /// SetFocus was called: give the widget the keyboard focus.
    virtual void FocusRequested() {}
};

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

class TControl : public TComponent {
public:
    //==== construction ==========================================================
    explicit TControl(TComponent* owner);  // the owner (normally the form) destroys it
    ~TControl() override;                  // leaves its parent first
    /// Published properties of every control, for form descriptions (ControlsInfo.cpp): Left, Top,
    /// Width, Height, Caption, Text (the same string), TabOrder, Enabled, Visible, OnClick.
    static const ClassInfo& Info();

    //==== published properties ==================================================
    TWinControl* Parent() const { return FParent; }
    void SetParent(TWinControl* parent);  // appends it to the parent's controls (nullptr: none)
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    void SetBounds(int left, int top, int width, int height);
    /// Caption and Text are one string (UTF-8): a label's or button's caption, an edit's text.
    const std::string& Caption() const { return FText; }
    void SetCaption(std::string value);
    const std::string& Text() const { return FText; }
    void SetText(std::string value) { SetCaption(std::move(value)); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    /// Position in the parent's tab sequence; -1 for controls that take no focus (labels).
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value) { FTabOrder = value; }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent value) { FOnClick = std::move(value); }

    //==== actions ===============================================================
    /// Fires OnClick, as a program's call would.
    virtual void Click();
    /// What a user's click does: a button clicks, a check box toggles, a radio button turns on.
    virtual void Press() { Click(); }
    /// Whether a user can reach it: enabled and visible, and so are all its parents.
    bool CanFocusOrClick() const;
    /// Whether the control takes the keyboard focus (and so has a tab position).
    virtual bool IsWindowed() const { return true; }
    /// Gives it the keyboard focus (through the backend) and makes it its form's ActiveControl.
    void SetFocus();

    //==== geometry relative to the form's client area ===========================
    int FormLeft() const;
    int FormTop() const;
    TForm* Form() const;

    //==== backend ===============================================================
    TControlPeer* Peer() const { return FPeer; }
    void SetPeer(TControlPeer* peer) { FPeer = peer; }

protected:
    void Changed() const {
        if (FPeer != nullptr) FPeer->StateChanged();
    }

private:
    friend class TWinControl;
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    std::string FText;
    bool FEnabled = true;
    bool FVisible = true;
    int FTabOrder = -1;
    TNotifyEvent FOnClick;
    TControlPeer* FPeer = nullptr;
};

/// A control that holds controls.
class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;  // its controls lose their parent; their owner still destroys them

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const;  // in the order they were given this parent; nullptr outside
    /// Windowed children ordered by TabOrder (ties in child order): the keyboard's tab sequence.
    std::vector<TControl*> TabSequence() const;

private:
    friend class TControl;
    std::vector<TControl*> FControls;
};

/// A captioned frame around other controls; the caption sits on the frame's top line.
class TGroupBox : public TWinControl {
public:
    using TWinControl::TWinControl;
    static const ClassInfo& Info();  // published: TControl's properties
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's properties
    bool IsWindowed() const override { return false; }
};

/// One line of text (Text).
class TEdit : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's properties
};

enum TComboBoxStyle : std::uint8_t {
    csDropDown,
    csSimple,
    csDropDownList,
    csOwnerDrawFixed,
    csOwnerDrawVariable
};

/// A list of items; the drop-down-list styles (csDropDownList, csOwnerDrawFixed) allow picking an item
/// only, never free text. Item text is drawn as it is.
class TComboBox : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's, Style, ItemHeight

    const std::vector<std::string>& Items() const { return FItems; }
    void AddItem(std::string item);
    void ClearItems();
    int ItemIndex() const { return FItemIndex; }  // -1: nothing selected
    void SetItemIndex(int value);                 // outside -1 .. count-1 selects nothing
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle value) { FStyle = value; }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { FItemHeight = value; }

private:
    std::vector<std::string> FItems;
    int FItemIndex = -1;
    TComboBoxStyle FStyle = csDropDown;
    int FItemHeight = 13;
};

/// Checked and its caption; Alignment taLeftJustify puts the caption left of the box.
class TCheckBox : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's, Checked, Alignment

    bool Checked() const { return FChecked; }
    void SetChecked(bool value);  // a change fires OnClick
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value) { FAlignment = value; }
    void Press() override { SetChecked(!FChecked); }

private:
    bool FChecked = false;
    TAlignment FAlignment = taRightJustify;
};

class TButton : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's properties

    /// The button Escape presses, where the backend's host asks for it (TDialogOptions::escapeCancels).
    bool IsCancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }

private:
    bool FCancel = false;
};

/// A captioned frame for radio items. With no items it is a frame only: radio buttons that lie over it
/// but belong to another parent are not its items.
class TRadioGroup : public TWinControl {
public:
    using TWinControl::TWinControl;
    static const ClassInfo& Info();  // published: TControl's properties
    const std::vector<std::string>& Items() const { return FItems; }
    void AddItem(std::string item) { FItems.push_back(std::move(item)); }

private:
    std::vector<std::string> FItems;
};

/// Radio buttons with the same parent exclude one another.
class TRadioButton : public TControl {
public:
    using TControl::TControl;
    static const ClassInfo& Info();  // published: TControl's, Checked

    bool Checked() const { return FChecked; }
    /// Turning it on turns its siblings off and fires OnClick; turning it off fires nothing.
    void SetChecked(bool value);
    void Press() override { SetChecked(true); }

private:
    bool FChecked = false;
};

}  // namespace zembrol::platform
