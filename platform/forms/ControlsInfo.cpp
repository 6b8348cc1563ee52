// The published properties of the forms and their standard controls, in published order: the tables
// through which TForm::ReadDescription reads a dialog's description.
#include "platform/Properties.hpp"
#include "platform/forms/Controls.hpp"
#include "platform/forms/Forms.hpp"

namespace zembrol::platform {

// Builds the table on the first call and returns the same object from then on. The other controls'
// tables pass it as their base, so a property added here is published by them too.
const ClassInfo& TControl::Info() {
    using T = TControl;
    // Each entry pairs a published name with a getter and a setter, so a value read from a
    // description goes through the same setter as one set by code. Caption and Text both write
    // FText: if a description gives both, the one set later stands.
    static const ClassInfo info = ClassInfo::Of<T>("TControl")
                                      .Property("Left", &T::Left, &T::SetLeft)
                                      .Property("Top", &T::Top, &T::SetTop)
                                      .Property("Width", &T::Width, &T::SetWidth)
                                      .Property("Height", &T::Height, &T::SetHeight)
                                      .Property("Caption", &T::Caption, &T::SetCaption)
                                      .Property("Text", &T::Text, &T::SetText)
                                      .Property("TabOrder", &T::TabOrder, &T::SetTabOrder)
                                      .Property("Enabled", &T::Enabled, &T::SetEnabled)
                                      .Property("Visible", &T::Visible, &T::SetVisible)
                                      .Event("OnClick", &T::OnClick, &T::SetOnClick);
    return info;
}

// Callers may compare tables by address, as TForm::ReadDescription does to recognise a group box,
// so this must return the one static object and never a copy.
const ClassInfo& TGroupBox::Info() {
    static const ClassInfo info = ClassInfo::Of<TGroupBox>("TGroupBox", TControl::Info());
    return info;
}

const ClassInfo& TLabel::Info() {
    static const ClassInfo info = ClassInfo::Of<TLabel>("TLabel", TControl::Info());
    return info;
}

const ClassInfo& TEdit::Info() {
    static const ClassInfo info = ClassInfo::Of<TEdit>("TEdit", TControl::Info());
    return info;
}

// Items and ItemIndex are not published, so the list has to be filled by code after the form is
// read.
const ClassInfo& TComboBox::Info() {
    // The names stand in the order of TComboBoxStyle, so a name's position equals its enumerator's
    // value: csDropDownList is at 2 in both. Keep the two in step when adding a style.
    static const std::vector<std::string> kComboBoxStyleNames = {"csDropDown", "csSimple", "csDropDownList",
                                                                 "csOwnerDrawFixed", "csOwnerDrawVariable"};
    using T = TComboBox;
    static const ClassInfo info = ClassInfo::Of<T>("TComboBox", TControl::Info())
                                      .Property("Style", &T::Style, &T::SetStyle, kComboBoxStyleNames)
                                      .Property("ItemHeight", &T::ItemHeight, &T::SetItemHeight);
    return info;
}

const ClassInfo& TCheckBox::Info() {
    // Same order as TAlignment: taLeftJustify 0, taRightJustify 1, taCenter 2.
    static const std::vector<std::string> kAlignmentNames = {"taLeftJustify", "taRightJustify", "taCenter"};
    using T = TCheckBox;
    // Calling TControl::Info() inside the initialiser builds the base table first, whichever
    // control's table is asked for first.
    static const ClassInfo info =
        ClassInfo::Of<T>("TCheckBox", TControl::Info())
            .Property("Checked", &T::Checked, &T::SetChecked)
            .Property("Alignment", &T::Alignment, &T::SetAlignment, kAlignmentNames);
    return info;
}

const ClassInfo& TButton::Info() {
    static const ClassInfo info = ClassInfo::Of<TButton>("TButton", TControl::Info());
    return info;
}

// The address of this table also marks a container for ReadDescription, so controls may be nested
// in a radio group. Its Items are not published.
const ClassInfo& TRadioGroup::Info() {
    static const ClassInfo info = ClassInfo::Of<TRadioGroup>("TRadioGroup", TControl::Info());
    return info;
}

const ClassInfo& TRadioButton::Info() {
    using T = TRadioButton;
    // Setting Checked runs the full SetChecked, so a button turned on while it has a parent also
    // turns its siblings off.
    static const ClassInfo info =
        ClassInfo::Of<T>("TRadioButton", TControl::Info()).Property("Checked", &T::Checked, &T::SetChecked);
    return info;
}

// The form's Left and Top are its design position, ClientWidth and ClientHeight its size.
const ClassInfo& TForm::Info() {
    // Listed in the order of TFormBorderStyle, from bsNone at 0 to bsSizeToolWin at 5.
    static const std::vector<std::string> kBorderStyleNames = {"bsNone",   "bsSingle",     "bsSizeable",
                                                               "bsDialog", "bsToolWindow", "bsSizeToolWin"};
    // These constants are not consecutive, so each name carries its value instead of relying on
    // its position. Color and Font.Color share the list.
    static const std::vector<IntegerConstant> kColorNames = {{"clBtnFace", clBtnFace},
                                                             {"clWindowText", clWindowText}};
    using T = TForm;
    // Starts without TControl's table, so Width, Height, TabOrder, Enabled, Visible and OnClick
    // are not published for a form. The font entries use private accessors, which this member
    // function may name.
    static const ClassInfo info =
        ClassInfo::Of<T>("TForm")
            .Property("Left", &T::Left, &T::SetLeft)
            .Property("Top", &T::Top, &T::SetTop)
            .Property("ClientWidth", &T::ClientWidth, &T::SetClientWidth)
            .Property("ClientHeight", &T::ClientHeight, &T::SetClientHeight)
            .Property("Caption", &T::Caption, &T::SetCaption)
            .Property("BorderStyle", &T::BorderStyle, &T::SetBorderStyle, kBorderStyleNames)
            .Property("Color", &T::Color, &T::SetColor, kColorNames)
            .Property("Font.Name", &T::FontName, &T::SetFontName)
            .Property("Font.Height", &T::FontHeight, &T::SetFontHeight)
            .Property("Font.Color", &T::FontColor, &T::SetFontColor, kColorNames)
            .Event("OnActivate", &T::OnActivate, &T::SetOnActivate);
    return info;
}

}  // namespace zembrol::platform
