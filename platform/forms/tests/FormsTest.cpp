#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/Forms.hpp"
#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::platform {
namespace {

class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override { FPrevious = SetFormBackend(&backend); }
    void TearDown() override { SetFormBackend(FPrevious); }
    THeadlessBackend backend;

private:
    TFormBackend* FPrevious = nullptr;
};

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

class FormReadTest : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        form.ReadDescription(
            kForm, "dialog.txt",
            {{"Activated", [this](TObject*) { ++activations; }},
             {"Clicked",
              [this](TObject* sender) { clicks.push_back(static_cast<TComponent*>(sender)->Name()); }},
             {"OkClick", [this](TObject*) { form.SetModalResult(mrOk); }}});
    }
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
    ASSERT_NE(inBox2, nullptr);
    EXPECT_EQ(inBox2->Parent(), form.FindControl<TGroupBox>("Box"));
    EXPECT_EQ(inBox2->Owner(), &form);
    EXPECT_EQ(inBox2->FormLeft(), 12);  // parents' offsets added
    EXPECT_EQ(inBox2->FormTop(), 44);
    EXPECT_EQ(form.FindControl<TComboBox>("List")->Style(), csOwnerDrawFixed);
    EXPECT_EQ(form.FindControl<TCheckBox>("Check")->Alignment(), taLeftJustify);
    EXPECT_TRUE(form.FindControl<TRadioButton>("OnForm")->Checked());
    EXPECT_FALSE(form.FindControl<TEdit>("Edit")->Enabled());
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(activations, 0);
}

TEST_F(FormReadTest, TabSequenceFollowsTabOrderWithinTheParent) {
    std::vector<std::string> names;
    for (TControl* c : form.TabSequence()) names.push_back(c->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"OnForm", "Box", "Check", "Edit", "Ok"}));
}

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

TEST_F(FormReadTest, CheckBoxTogglesAndFiresOnEveryChange) {
    auto* check = form.FindControl<TCheckBox>("Check");
    check->Press();
    check->Press();
    check->SetChecked(false);  // no change
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(clicks, (std::vector<std::string>{"Check", "Check"}));
}

TEST_F(FormReadTest, HeadlessScriptActsAsAUserWouldAndEndsWithTheModalResult) {
    backend.Enqueue([this](TForm& shown) {
        EXPECT_EQ(&shown, &form);
        EXPECT_EQ(activations, 1);  // activated before the user acts
        EXPECT_FALSE(THeadlessBackend::EnterText(*shown.FindControl<TEdit>("Edit"), "typed"));  // disabled
        auto* list = shown.FindControl<TComboBox>("List");
        list->AddItem("a");
        list->AddItem("b");
        EXPECT_TRUE(THeadlessBackend::PickItem(*list, 1));
        EXPECT_FALSE(THeadlessBackend::PickItem(*list, 2));
        shown.FindControl<TGroupBox>("Box")->SetEnabled(false);
        EXPECT_FALSE(THeadlessBackend::Click(*shown.FindControl<TRadioButton>("InBox1")));  // parent disabled
        EXPECT_TRUE(THeadlessBackend::Click(*shown.FindControl<TButton>("Ok")));
        EXPECT_FALSE(THeadlessBackend::Click(*shown.FindControl<TCheckBox>("Check")));  // closing
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_EQ(form.FindControl<TEdit>("Edit")->Text(), "text");
    EXPECT_EQ(form.FindControl<TComboBox>("List")->ItemIndex(), 1);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(FormReadTest, ClosingWithoutAModalResultIsCancel) {
    backend.Enqueue([](TForm&) {});
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.ShowModal(), mrCancel);  // no script left: closes at once
    EXPECT_EQ(backend.ShownCount(), 2);
}

struct BadDescription {
    const char* text;
    const char* error;
};

const BadDescription kBadDescriptions[] = {
    {"object F: TF\n  Wobble = 1\nend\n", "f.txt:2: unknown property 'Wobble' of a form"},
    {"object F: TF\n  object X: TMemo\n  end\nend\n", "f.txt:2: unknown control class 'TMemo'"},
    {"object F: TF\n  object X: TButton\n    Left = 'a'\n  end\nend\n", "f.txt:3: Left: expected an integer"},
    {"object F: TF\n  object X: TButton\n    Checked = True\n  end\nend\n",
     "f.txt:3: unknown property 'Checked' of TButton"},
    {"object F: TF\n  object X: TButton\n    OnClick = Missing\n  end\nend\n",
     "f.txt:3: unknown handler 'Missing'"},
    {"object F: TF\n  object X: TButton\n  end\n  object X: TEdit\n  end\nend\n",
     "f.txt:4: invalid or duplicate control name 'X'"},
    {"object F: TF\n  BorderStyle = bsRound\nend\n", "f.txt:2: BorderStyle: unknown value 'bsRound'"},
    {"object F: TF\n  object L: TLabel\n    object B: TButton\n    end\n  end\nend\n",
     "f.txt:3: TLabel holds no controls"},
};

class BadDescriptionTest : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BadDescriptionTest, NamesFileLineAndProblem) {
    TForm form(nullptr);
    try {
        form.ReadDescription(GetParam().text, "f.txt", {});
        ADD_FAILURE() << "read without error";
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDescriptionTest, ::testing::ValuesIn(kBadDescriptions));

TEST(ControlTreeTest, ControlsLeaveTheirParentWhenDestroyedAndTheFormDestroysThemAll) {
    auto* form = new TForm(nullptr);
    auto* box = new TGroupBox(form);
    box->SetParent(form);
    auto* button = new TButton(form);
    button->SetParent(box);
    EXPECT_EQ(box->ControlCount(), 1);
    delete button;
    EXPECT_EQ(box->ControlCount(), 0);
    auto* label = new TLabel(form);
    label->SetParent(box);
    delete form;  // destroys box and label in any order without touching freed parents (ASan checks)
}

}  // namespace
}  // namespace zembrol::platform
