#include "platform/forms/Controls.hpp"

#include <algorithm>

#include "platform/forms/Forms.hpp"

namespace zembrol::platform {

//==== TControl ====================================================================

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // A control destroyed before its parent would otherwise leave a dangling pointer in FControls.
    SetParent(nullptr);
}

void TControl::SetParent(TWinControl* parent) {
    // Returning here keeps the control's place among its siblings, which decides ties in
    // TabSequence.
    if (parent == FParent) return;
    if (FParent != nullptr) {
        auto& list = FParent->FControls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FParent = parent;
    if (FParent != nullptr) FParent->FControls.push_back(this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    Changed();
}

void TControl::SetCaption(std::string value) {
    if (value == FText) return;
    FText = std::move(value);
    Changed();
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    Changed();
}

void TControl::Click() {
    FOnClick(this);
}

void TControl::SetFocus() {
    if (TForm* form = Form()) form->SetActiveControl(this);
    if (FPeer != nullptr) FPeer->FocusRequested();
}

bool TControl::CanFocusOrClick() const {
    for (const TControl* c = this; c != nullptr; c = c->FParent)
        if (!c->FEnabled || !c->FVisible) return false;
    return true;
}

int TControl::FormLeft() const {
    int x = FLeft;
    // Stops before the root, whose own position is not an offset within the form: Left 32 in a
    // group box at 10 on a form at 200 gives 42.
    for (const TWinControl* p = FParent; p != nullptr && p->Parent() != nullptr; p = p->Parent())
        x += p->Left();
    return x;
}

int TControl::FormTop() const {
    int y = FTop;
    for (const TWinControl* p = FParent; p != nullptr && p->Parent() != nullptr; p = p->Parent())
        y += p->Top();
    return y;
}

TForm* TControl::Form() const {
    const TControl* c = this;
    while (c->FParent != nullptr) c = c->FParent;
    // Gives nullptr when the topmost parent is not a form.
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

//==== TWinControl =================================================================

TWinControl::~TWinControl() {
    // Children may outlive this list, so their later SetParent(nullptr) must find no parent to
    // touch.
    for (TControl* c : FControls) c->FParent = nullptr;
}

TControl* TWinControl::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) return nullptr;
    return FControls[static_cast<std::size_t>(index)];
}

std::vector<TControl*> TWinControl::TabSequence() const {
    std::vector<TControl*> sequence;
    for (TControl* c : FControls)
        if (c->IsWindowed()) sequence.push_back(c);
    // Controls left at the default TabOrder of -1 come first.
    std::stable_sort(sequence.begin(), sequence.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return sequence;
}

//==== TComboBox ===================================================================

void TComboBox::AddItem(std::string item) {
    FItems.push_back(std::move(item));
    Changed();
}

void TComboBox::ClearItems() {
    FItems.clear();
    FItemIndex = -1;
    Changed();
}

void TComboBox::SetItemIndex(int value) {
    // With three items, 3 becomes -1, the same as no selection.
    if (value < -1 || value >= static_cast<int>(FItems.size())) value = -1;
    if (value == FItemIndex) return;
    FItemIndex = value;
    Changed();
}

//==== TCheckBox, TRadioButton =====================================================

void TCheckBox::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    Changed();
    // Runs last so that a handler reads the new Checked.
    Click();
}

void TRadioButton::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    Changed();
    if (!value) return;
    if (TWinControl* parent = Parent()) {
        for (int i = 0; i < parent->ControlCount(); ++i) {
            auto* sibling = dynamic_cast<TRadioButton*>(parent->Controls(i));
            // The nested call returns before its own loop and Click, so only the button turned on
            // fires OnClick, once the group is consistent.
            if (sibling != nullptr && sibling != this) sibling->SetChecked(false);
        }
    }
    Click();
}

}  // namespace zembrol::platform
