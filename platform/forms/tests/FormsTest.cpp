/*
 * Runs forms without a screen from reading to destruction: a text description becomes a tree of
 * controls, the tests press those controls or let a queued script do so, and recorded events are
 * compared. The larger tests share one description, read afresh for each of them, whose handlers
 * write to counters in the fixture. A headless backend is installed before that reading, and the
 * former one is put back afterwards. A table of broken descriptions checks whole error texts, and
 * the remaining tests build small forms of their own without a fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Forms.hpp"
#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::platform {
namespace {

// Installs its own backend for the length of one test. SetFormBackend returns the backend it
// replaces, and TearDown puts that one back, so no pointer to this member stays installed once the
// fixture is destroyed.
class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override { FPrevious = SetFormBackend(&backend); }
    void TearDown() override { SetFormBackend(FPrevious); }
    THeadlessBackend backend;

private:
    TFormBackend* FPrevious = nullptr;
};

// Box stands first but has TabOrder 1, while OnForm further down has 0, so text order and tab
// order differ. OnForm is Checked and has an OnClick, which would betray a reader that fires
// events. The handler names must match those added in SetUp.
const char* const kForm = R"(object Dialog: TDialog
  Left = 10
  Top = 20
  Caption = 'Диалог'
  ClientWidth = 200
  ClientHeight = 100
  BorderStyle = bsDialog
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  Font.Color = clWindowText
  OnActivate = Activated
  object Box: TGroupBox
    Left = 8
    Top = 8
    Width = 100
    Height = 80
    Caption = 'Group'
    TabOrder = 1
    object InBox1: TRadioButton
      Left = 4
      Top = 16
      Width = 50
      Height = 17
      TabOrder = 0
      OnClick = Clicked
    end
    object InBox2: TRadioButton
      Left = 4
      Top = 36
      Width = 50
      Height = 17
      TabOrder = 1
      OnClick = Clicked
    end
    object List: TComboBox
      Left = 4
      Top = 56
      Width = 50
      Height = 19
      Style = csOwnerDrawFixed
      ItemHeight = 13
      TabOrder = 2
    end
  end
  object OnForm: TRadioButton
    Left = 120
    Top = 10
    Width = 60
    Height = 17
    Checked = True
    TabOrder = 0
    OnClick = Clicked
  end
  object Check: TCheckBox
    Left = 120
    Top = 30
    Width = 60
    Height = 17
    Alignment = taLeftJustify
    Caption = 'Check'
    TabOrder = 2
    OnClick = Clicked
  end
  object Edit: TEdit
    Left = 120
    Top = 50
    Width = 60
    Height = 21
    Text = 'text'
    TabOrder = 3
    Enabled = False
  end
  object Ok: TButton
    Left = 120
    Top = 75
    Width = 60
    Height = 25
    Caption = 'OK'
    TabOrder = 4
    OnClick = OkClick
  end
end
)";

// The tables of a form class named as the test descriptions name it.
const ClassInfo& DialogClass() {
    // A local static is built once and outlives the forms read with it, so the returned reference
    // stays valid. The class name has to equal the one in the root line of the description.
    static const ClassInfo info = ClassInfo::Of<TForm>("TDialog", TForm::Info());
    return info;
}
// Root class of the short descriptions below; the one text with another root class has to be
// refused.
const ClassInfo& FClass() {
    static const ClassInfo info = ClassInfo::Of<TForm>("TF", TForm::Info());
    return info;
}

// Reads kForm before each test and records what its handlers do: clicks keeps the names of the
// senders in order, activations a plain count.
class FormReadTest : public HeadlessFixture {
protected:
    // This override hides the base version, so the explicit call is what installs the backend.
    // Without it ShowModal would not reach the queued scripts.
    void SetUp() override {
        HeadlessFixture::SetUp();
        // Local to SetUp and gone when the tests press a control, so a bound event has to carry
        // its own target and method.
        HandlerTable handlers;
        handlers.Add("Activated", this, &FormReadTest::Activated)
            .Add("Clicked", this, &FormReadTest::Clicked)
            .Add("OkClick", this, &FormReadTest::OkClick);
        form.ReadDescription(kForm, "dialog.txt", DialogClass(), handlers);
    }
    void Activated(TObject*) { ++activations; }
    // The cast is valid because Clicked is bound to components alone. Bound to a sender of another
    // type it would be undefined behaviour.
    void Clicked(TObject* sender) { clicks.push_back(static_cast<TComponent*>(sender)->Name()); }
    // Setting a result is what ends the modal form: from then on the backend refuses further user
    // actions on its controls.
    void OkClick(TObject*) { form.SetModalResult(mrOk); }
    TForm form{nullptr};
    int activations = 0;
    std::vector<std::string> clicks;
};

TEST_F(FormReadTest, SetsPropertiesAndParentsWithoutFiringEvents) {
    EXPECT_EQ(form.Name(), "Dialog");
    EXPECT_EQ(form.Caption(), "Диалог");
    EXPECT_EQ(form.ClientWidth(), 200);
    EXPECT_EQ(form.ClientHeight(), 100);
    EXPECT_EQ(form.Left(), 10);
    EXPECT_EQ(form.BorderStyle(), bsDialog);
    EXPECT_EQ(form.Font().Height, -11);
    auto* inBox2 = form.FindControl<TRadioButton>("InBox2");
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(inBox2, nullptr);
    EXPECT_EQ(inBox2->Parent(), form.FindControl<TGroupBox>("Box"));
    // Owner and parent are separate links: a nested control has its container as parent but the
    // form as owner.
    EXPECT_EQ(inBox2->Owner(), &form);
    // Box's 8 plus the button's 4 makes 12, and 8 + 36 makes 44. The form's own Left of 10 and Top
    // of 20 are not counted.
    EXPECT_EQ(inBox2->FormLeft(), 12);  // parents' offsets added
    EXPECT_EQ(inBox2->FormTop(), 44);
    EXPECT_EQ(form.FindControl<TComboBox>("List")->Style(), csOwnerDrawFixed);
    EXPECT_EQ(form.FindControl<TCheckBox>("Check")->Alignment(), taLeftJustify);
    EXPECT_TRUE(form.FindControl<TRadioButton>("OnForm")->Checked());
    EXPECT_FALSE(form.FindControl<TEdit>("Edit")->Enabled());
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(activations, 0);
}

// The values 0 to 4 of the form's direct children give this order. The controls inside Box carry 0
// to 2 of their own and are not listed, while the disabled Edit is.
TEST_F(FormReadTest, TabSequenceFollowsTabOrderWithinTheParent) {
    std::vector<std::string> names;
    for (TControl* c : form.TabSequence()) names.push_back(c->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"OnForm", "Box", "Check", "Edit", "Ok"}));
}

// Press works on the control itself, without the backend's check for reachability. Three presses
// give two clicks: the button that is switched off by its sibling fires nothing, and neither does
// a press on one already on.
TEST_F(FormReadTest, RadioButtonsExcludeSiblingsOnlyAndFireWhenTurnedOn) {
    auto* onForm = form.FindControl<TRadioButton>("OnForm");
    auto* inBox1 = form.FindControl<TRadioButton>("InBox1");
    auto* inBox2 = form.FindControl<TRadioButton>("InBox2");
    inBox1->Press();
    EXPECT_TRUE(inBox1->Checked());
    EXPECT_TRUE(onForm->Checked());  // another parent: not a sibling
    inBox2->Press();
    EXPECT_FALSE(inBox1->Checked());
    EXPECT_TRUE(inBox2->Checked());
    inBox2->Press();  // already on: no click
    EXPECT_EQ(clicks, (std::vector<std::string>{"InBox1", "InBox2"}));
}

// Check starts unchecked, so two presses take it on and off again with one event each.
// SetChecked(false) then finds the value it already has, and the list stays at two.
TEST_F(FormReadTest, CheckBoxTogglesAndFiresOnEveryChange) {
    auto* check = form.FindControl<TCheckBox>("Check");
    check->Press();
    check->Press();
    check->SetChecked(false);  // no change
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(clicks, (std::vector<std::string>{"Check", "Check"}));
}

TEST_F(FormReadTest, HeadlessScriptActsAsAUserWouldAndEndsWithTheModalResult) {
    // Only stored here; the script runs inside ShowModal below, so the expectations after that
    // call see what it left behind.
    backend.Enqueue([this](TForm& shown) {
        EXPECT_EQ(&shown, &form);
        EXPECT_EQ(activations, 1);  // activated before the user acts
        EXPECT_FALSE(THeadlessBackend::EnterText(*shown.FindControl<TEdit>("Edit"), "typed"));  // disabled
        auto* list = shown.FindControl<TComboBox>("List");
        list->AddItem("a");
        list->AddItem("b");
        // With two items the valid indexes are 0 and 1; the refused 2 leaves the selection at 1.
        // The picks come before Box is disabled, because List stands in Box too.
        EXPECT_TRUE(THeadlessBackend::PickItem(*list, 1));
        EXPECT_FALSE(THeadlessBackend::PickItem(*list, 2));
        shown.FindControl<TGroupBox>("Box")->SetEnabled(false);
        EXPECT_FALSE(THeadlessBackend::Click(*shown.FindControl<TRadioButton>("InBox1")));  // parent disabled
        // OkClick sets mrOk during this call. Check is enabled and outside Box, so the modal
        // result alone is what makes the next click fail.
        EXPECT_TRUE(THeadlessBackend::Click(*shown.FindControl<TButton>("Ok")));
        EXPECT_FALSE(THeadlessBackend::Click(*shown.FindControl<TCheckBox>("Check")));  // closing
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(form.FindControl<TEdit>("Edit")->Text(), "text");
    EXPECT_EQ(form.FindControl<TComboBox>("List")->ItemIndex(), 1);
    // The refused clicks on InBox1 and Check never reached their handler.
    EXPECT_TRUE(clicks.empty());
}

// The empty script leaves no modal result, which the backend turns into mrCancel. The second call
// finds the queue empty and returns before activating the form, yet still counts as shown.
TEST_F(FormReadTest, ClosingWithoutAModalResultIsCancel) {
    backend.Enqueue([](TForm&) {});
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.ShowModal(), mrCancel);  // no script left: closes at once
    EXPECT_EQ(backend.ShownCount(), 2);
}

// The error is the complete what() text, so a change of wording, file name or line number breaks
// the case.
struct BadDescription {
    const char* text;
    const char* error;
};

const BadDescription kBadDescriptions[] = {
    {"object F: TF\n  Wobble = 1\nend\n", "f.txt:2: TF has no property 'Wobble'"},
    {"object F: TF\n  object X: TMemo\n  end\nend\n", "f.txt:2: unknown class 'TMemo'"},
    {"object F: TF\n  object X: TButton\n    Left = 'a'\n  end\nend\n",
     "f.txt:3: property 'Left' expects an integer from -2147483648 to 2147483647, found 'a' (a string)"},
    {"object F: TF\n  object X: TButton\n    Checked = True\n  end\nend\n",
     "f.txt:3: TButton has no property 'Checked'"},
    {"object F: TF\n  object X: TButton\n    OnClick = Missing\n  end\nend\n",
     "f.txt:3: unknown handler 'Missing' for the event 'OnClick'"},
    {"object F: TF\n  object X: TButton\n  end\n  object X: TEdit\n  end\nend\n",
     "f.txt:4: duplicate component name 'X' (first at line 2)"},
    {"object F: TF\n  BorderStyle = bsRound\nend\n",
     "f.txt:2: property 'BorderStyle' expects one of bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, "
     "bsSizeToolWin, found bsRound (a symbol)"},
    {"object F: TF\n  object L: TLabel\n    object B: TButton\n    end\n  end\nend\n",
     "f.txt:3: a TLabel cannot hold a TButton"},
    {"object F: TF\n  object G: TF\n  end\nend\n", "f.txt:2: a TF cannot hold a TF"},
    {"object F: TOther\nend\n", "f.txt:1: expected an object of class TF, found TOther"},
    // Checked whole first: the error on the last control leaves the first one unbuilt.
    {"object F: TF\n  object A: TButton\n  end\n  object B: TButton\n    Left = 1.5\n  end\nend\n",
     "f.txt:5: property 'Left' expects an integer from -2147483648 to 2147483647, found 1.5 (a number)"},
};

// Reading needs no backend, so this does not derive from HeadlessFixture.
class BadDescriptionTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, NamesFileLineAndProblem) {
    TForm form(nullptr);
    try {
        // The handler table is empty, which is why the name 'Missing' cannot be resolved.
        form.ReadDescription(GetParam().text, "f.txt", FClass(), HandlerTable());
        // Records the failure without leaving the test, so the component count below is checked as
        // well.
        ADD_FAILURE() << "read without error";
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
    EXPECT_EQ(form.ComponentCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDescriptionTest, ::testing::ValuesIn(kBadDescriptions));

TEST(FormReadOrderTest, EventsAreBoundAfterEveryPropertySoLoadingFiresNothing) {
    // OnClick stands before Checked: a reader binding in text order would fire the handler.
    const char* text = R"(object F: TF
  object On: TRadioButton
    OnClick = Clicked
    Checked = True
  end
  object Box: TCheckBox
    OnClick = Clicked
    Checked = True
  end
end
)";
    // Declared before the form and so destroyed after it, because the bound events hold its
    // address.
    struct Counter {
        int clicks = 0;
        void Clicked(TObject*) { ++clicks; }
    } counter;
    HandlerTable handlers;
    handlers.Add("Clicked", &counter, &Counter::Clicked);
    TForm form(nullptr);
    form.ReadDescription(text, "f.txt", FClass(), handlers);
    EXPECT_TRUE(form.FindControl<TRadioButton>("On")->Checked());
    EXPECT_TRUE(form.FindControl<TCheckBox>("Box")->Checked());
    EXPECT_EQ(counter.clicks, 0);
    // Box was loaded as checked, so this press switches it off, and that change fires too.
    form.FindControl<TCheckBox>("Box")->Press();
    EXPECT_EQ(counter.clicks, 1);  // bound all the same
}

// A number is taken as it stands, while a symbol becomes the constant of that name; both work for
// the form's colour and its font alike.
TEST(FormColorTest, TakesANumberOrAColourName) {
    TForm form(nullptr);
    form.ReadDescription("object F: TF\n  Color = 255\n  Font.Color = clBtnFace\nend\n", "f.txt", FClass(),
                         HandlerTable());
    EXPECT_EQ(form.Color(), 255u);
    EXPECT_EQ(form.Font().Color, clBtnFace);
}

// No fixture installs a backend here, so the test relies on the others having put back the one
// they found.
TEST(FormBackendTest, WithoutOneAFormClosesAtOnceUnactivated) {
    TForm form(nullptr);
    int activations = 0;
    form.SetOnActivate([&](TObject*) { ++activations; });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(activations, 0);
}

// Each control hangs on two links, the form as owner and a container as parent, and its
// destruction has to undo both.
TEST(ControlTreeTest, ControlsLeaveTheirParentWhenDestroyedAndTheFormDestroysThemAll) {
    auto* form = new TForm(nullptr);
    auto* box = new TGroupBox(form);
    box->SetParent(form);
    auto* button = new TButton(form);
    button->SetParent(box);
    EXPECT_EQ(box->ControlCount(), 1);
    // The button must leave the form's components as well as the box; otherwise deleting the form
    // would destroy it a second time.
    delete button;
    EXPECT_EQ(box->ControlCount(), 0);
    auto* label = new TLabel(form);
    label->SetParent(box);
    delete form;  // destroys box and label in any order without touching freed parents (ASan checks)
}

}  // namespace
}  // namespace zembrol::platform
