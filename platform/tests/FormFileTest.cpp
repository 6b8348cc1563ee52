#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "platform/tests/TestClasses.hpp"
#include "tests/support/TempPath.hpp"

namespace zembrol::platform {
namespace {

using testing::THostForm;
using testing::TPanel;
using testing::TWidget;

class FormFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        classes = testing::TestClasses();
        classes.Register(TDataModule::Info());
    }
    void TearDown() override { EXPECT_EQ(TWidget::Alive, 0); }
    std::string Path(const char* name) const { return (dir / name).string(); }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ClassRegistry classes;
    const test_support::TTempPath scratch{"zembrol-formfile-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::filesystem::path dir = scratch.FreshDir();
};

// Must be exactly what the writer produces, since the test compares it whole: properties in
// published order, empty values included. In Caption, '' stands for one quote and #10 for a line
// feed. The Tag of P1 does not fit 32 bits. The read-only Count of TWidget does not appear.
const char* const kForm =
    "object Host: THostForm\n"
    "  object W1: TWidget\n"
    "    Size = 7\n"
    "    Ratio = 0.1\n"
    "    Visible = False\n"
    "    Shape = shTriangle\n"
    "    Caption = 'It''s'#10'ok'\n"
    "    Items = (\n"
    "      'a'\n"
    "      'b')\n"
    "    OnClick = ApplyClick\n"
    "    OnStep = ShowProgress\n"
    "  end\n"
    "  object P1: TPanel\n"
    "    Size = 10\n"
    "    Ratio = 0.5\n"
    "    Visible = True\n"
    "    Shape = shSquare\n"
    "    Caption = ''\n"
    "    Items = ()\n"
    "    Tag = -9000000000\n"
    "  end\n"
    "end\n";

TEST_F(FormFileTest, WritesEveryWritablePropertyInPublishedOrder) {
    THostForm host(nullptr);
    // The host lends its handler table, which turns the names ApplyClick and ShowProgress into its
    // methods. It also takes over the name Host from the root line, as the written text shows.
    ReadFormInto(host, kForm, "host.zfm", classes, {.handlers = &host.Handlers});
    EXPECT_EQ(WriteForm(host, classes), kForm);
    auto* w = dynamic_cast<TWidget*>(host.FindComponent("W1"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Owner(), &host);
    EXPECT_EQ(w->Caption(), "It's\nok");
    // Calling the events shows that the names led to the right methods: the click is counted, and
    // 12.5 arrives as the argument.
    w->OnClick()(w);
    w->OnStep()(w, 12.5);
    EXPECT_EQ(host.Clicks, 1);
    EXPECT_EQ(host.LastPercent, 12.5);
    EXPECT_EQ(dynamic_cast<TPanel*>(host.FindComponent("P1"))->Tag(), -9000000000);
}

// The reader goes through the setters, so 1000 ends up as 100 and -5 as 0.0. Shape is not in the
// text and keeps the value the constructor gave it.
TEST_F(FormFileTest, LoadingAppliesTheSettersAndKeepsWhatTheFileLeavesOut) {
    auto form = ReadForm(
        "object D: TDataModule\n"
        "  object W: TWidget\n"
        "    Size = 1000\n"
        "    Ratio = -5\n"
        "  end\n"
        "end\n",
        "d.zfm", classes);
    EXPECT_EQ(form->Name(), "D");
    auto* w = dynamic_cast<TWidget*>(form->FindComponent("W"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size(), 100);
    EXPECT_EQ(w->Ratio(), 0.0);
    EXPECT_EQ(w->Shape(), testing::shSquare);
    // What is written is the stored (clamped) value.
    EXPECT_NE(WriteForm(*form, classes).find("    Size = 100\n    Ratio = 0.0\n"), std::string::npos);
}

TEST_F(FormFileTest, NestedObjectsBelongToTheRootAndReachPlaceChild) {
    std::vector<std::pair<std::string, std::string>> placed;
    FormBinding binding;
    // Called once per object with its direct container, a container before the objects inside it.
    // Size is still the default 10 here, although the text gives B a 3.
    binding.placeChild = [&](TComponent& child, TComponent& container) {
        auto* w = dynamic_cast<TWidget*>(&child);
        placed.emplace_back(child.Name(), container.Name());
        EXPECT_EQ(w->Size(), 10);  // before its properties are set
    };
    auto form = ReadForm(
        "object D: TDataModule\n"
        "  object A: TWidget\n"
        "    object B: TWidget\n"
        "      Size = 3\n"
        "    end\n"
        "  end\n"
        "  object C: TWidget\n"
        "  end\n"
        "end\n",
        "d.zfm", classes, binding);
    EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::string>>{{"A", "D"}, {"B", "A"}, {"C", "D"}}));
    // B stands inside A in the text, yet the root owns all three; the nesting is passed on through
    // placeChild alone.
    EXPECT_EQ(form->ComponentCount(), 3);
    EXPECT_EQ(form->FindComponent("B")->Owner(), form.get());
}

TEST_F(FormFileTest, SkipEventsLeavesHandlersUnbound) {
    FormBinding binding;
    // The binding has no handler table and 'Anything' names no handler, so reading succeeds
    // because event values are passed over. Without this flag the same kind of text is refused.
    binding.skipEvents = true;
    auto form = ReadForm("object D: TDataModule\n  object W: TWidget\n    OnClick = Anything\n  end\nend\n",
                         "d.zfm", classes, binding);
    EXPECT_FALSE(dynamic_cast<TWidget*>(form->FindComponent("W"))->OnClick().Assigned());
}

// The title becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct BadFormCase {
    const char* title;
    std::string text;
    std::string what;
};

// FormFileTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class BadFormTest : public FormFileTest, public ::testing::WithParamInterface<BadFormCase> {};

TEST_P(BadFormTest, FailsWithTheExactErrorAndCreatesNothing) {
    const BadFormCase& c = GetParam();
    THostForm host(nullptr);
    host.SetName("Before");
    // Owned by the host and destroyed with it. Its name is what the two nameInForm cases clash
    // with.
    new TWidget(&host);
    host.Components(0)->SetName("Existing");
    try {
        ReadFormInto(host, c.text, "bad.zfm", classes, {.handlers = &host.Handlers});
        FAIL() << c.title;
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), c.what);
    }
    // The texts name their root Host, so the old name shows that not even the root is changed
    // before the whole text has been checked.
    EXPECT_EQ(host.Name(), "Before");
    EXPECT_EQ(host.ComponentCount(), 1);
    // Only the widget made above is alive: nothing built during the failed reading remains.
    EXPECT_EQ(TWidget::Alive, 1);
}

const std::string kHost = "object Host: THostForm\n";
const BadFormCase kBadForms[] = {
    {"syntax", kHost + "  object W: TWidget\n    Size 3\n  end\nend\n",
     "bad.zfm:3: expected '=' after the property name 'Size', found '3'"},
    {"otherRootClass", "object Host: TWidget\nend\n",
     "bad.zfm:1: expected an object of class THostForm, found TWidget"},
    {"unknownClass", kHost + "  object W: TGadget\n  end\nend\n", "bad.zfm:2: unknown class 'TGadget'"},
    {"abstractClass", kHost + "  object W: TAbstractThing\n  end\nend\n",
     "bad.zfm:2: class 'TAbstractThing' cannot be created"},
    {"unknownProperty", kHost + "  object W: TWidget\n    Colour = 3\n  end\nend\n",
     "bad.zfm:3: TWidget has no property 'Colour'"},
    {"readOnly", kHost + "  object W: TWidget\n    Count = 3\n  end\nend\n",
     "bad.zfm:3: property 'Count' is read-only"},
    {"nameAsProperty", kHost + "  object W: TWidget\n    Name = 'X'\n  end\nend\n",
     "bad.zfm:3: the name stands in the 'object' line, not as a property"},
    {"wrongType", kHost + "  object W: TWidget\n    Ratio = 'x'\n  end\nend\n",
     "bad.zfm:3: property 'Ratio' expects a number, found 'x' (a string)"},
    {"wrongMember", kHost + "  object W: TWidget\n    Shape = shOval\n  end\nend\n",
     "bad.zfm:3: property 'Shape' expects one of shCircle, shSquare, shTriangle, found shOval (a symbol)"},
    {"unknownHandler", kHost + "  object W: TWidget\n    OnClick = Cancel\n  end\nend\n",
     "bad.zfm:3: unknown handler 'Cancel' for the event 'OnClick'"},
    {"duplicateName",
     kHost + "  object W: TWidget\n  end\n  object X: TWidget\n    object W: TPanel\n    end\n  end\nend\n",
     "bad.zfm:5: duplicate component name 'W' (first at line 2)"},
    {"nameInForm", kHost + "  object Existing: TWidget\n  end\nend\n",
     "bad.zfm:2: duplicate component name 'Existing': the form already has one"},
    // Names are compared without regard to case, as the designer and the framework compare them.
    {"nameDifferingInCase",
     kHost + "  object K1: TWidget\n  end\n  object X: TWidget\n    object k1: TPanel\n    end\n  end\nend\n",
     "bad.zfm:5: component name 'k1' differs only in case from 'K1' (line 2): names are compared without "
     "regard to case"},
    {"nameInFormDifferingInCase", kHost + "  object EXISTING: TWidget\n  end\nend\n",
     "bad.zfm:2: component name 'EXISTING' differs only in case from the form's 'Existing': names are "
     "compared without regard to case"},
    {"invalidName", kHost + "  object W-1: TWidget\n  end\nend\n",
     "bad.zfm:2: invalid component name 'W-1': expected a letter or '_' followed by letters, digits or '_'"},
    {"lateError",
     kHost + "  object A: TWidget\n  end\n  object B: TWidget\n    Size = 1\n    Size2 = 1\n  end\nend\n",
     "bad.zfm:6: TWidget has no property 'Size2'"},
    {"missingEnd", kHost + "  object W: TWidget\n  end\n",
     "bad.zfm:3: expected 'end' of object 'Host' (begun at line 1), found the end of the file"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadFormTest, ::testing::ValuesIn(kBadForms),
                         [](const auto& info) { return std::string(info.param.title); });

// Many names, so that the reader's table of names grows and its probes run long: every name is
// found again, in any case, and only the last object's clash is refused.
TEST_F(FormFileTest, ManyNamesReadAndTheirCaseVariantsAreRefused) {
    std::string text = "object D: TDataModule\n";
    for (int i = 0; i < 5000; ++i) text += "  object W" + std::to_string(i) + ": TWidget\n  end\n";
    auto form = ReadForm(text + "end\n", "d.zfm", classes);
    ASSERT_EQ(form->ComponentCount(), 5000);
    EXPECT_EQ(form->Components(4999)->Name(), "W4999");
    try {
        ReadForm(text + "  object w2718: TWidget\n  end\nend\n", "d.zfm", classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_STREQ(
            e.what(),
            "d.zfm:10002: component name 'w2718' differs only in case from 'W2718' (line 5438): names "
            "are compared without regard to case");
    }
    THostForm host(nullptr);
    // Here the clash is with components that the form already had, and the match is the last one
    // made, W2999.
    for (int i = 0; i < 3000; ++i) (new TWidget(&host))->SetName("W" + std::to_string(i));
    try {
        ReadFormInto(host, "object Host: THostForm\n  object w2999: TWidget\n  end\nend\n", "h.zfm", classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_STREQ(
            e.what(),
            "h.zfm:2: component name 'w2999' differs only in case from the form's 'W2999': names are "
            "compared without regard to case");
    }
    // The refused reading neither added to the existing components nor removed one.
    EXPECT_EQ(host.ComponentCount(), 3000);
}

TEST_F(FormFileTest, ASetterThatFailsLeavesNoComponentBehind) {
    // The description itself is well formed; what fails is the setter that receives 'fail' for the
    // Note of D. A, B and the nested C stand before it and have to be gone again afterwards.
    const std::string text =
        "object Host: THostForm\n"
        "  object A: TWidget\n"
        "  end\n"
        "  object B: TFragile\n"
        "    object C: TWidget\n"
        "    end\n"
        "  end\n"
        "  object D: TFragile\n"
        "    Note = 'fail'\n"
        "  end\n"
        "end\n";
    THostForm host(nullptr);
    // A component from before the reading, which the clean-up must spare.
    new TWidget(&host);
    EXPECT_THROW(ReadFormInto(host, text, "f.zfm", classes), std::runtime_error);
    EXPECT_EQ(host.ComponentCount(), 1);
    EXPECT_EQ(TWidget::Alive, 1);
    EXPECT_THROW(ReadForm(text, "f.zfm", classes), std::runtime_error);
    // Still 1 and not 0, because the host above keeps its own widget.
    EXPECT_EQ(TWidget::Alive, 1);
}

// Unlike with skipEvents, an event value that cannot be bound is an error and is not dropped in
// silence.
TEST_F(FormFileTest, AFormWithoutHandlersRefusesEventValues) {
    try {
        ReadForm("object D: TDataModule\n  object W: TWidget\n    OnClick = ApplyClick\n  end\nend\n",
                 "d.zfm", classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_STREQ(
            e.what(),
            "d.zfm:3: event 'OnClick' names the handler 'ApplyClick', but this form has no handlers");
    }
    EXPECT_THROW(ReadForm("object D: TUnknown\nend\n", "d.zfm", classes), EFormError);
}

// The first save creates the file and the second replaces it. The mode is changed in between, so
// that the replacement has something to carry over.
TEST_F(FormFileTest, SaveReplacesTheFileAndKeepsItsPermissions) {
    TDataModule form(nullptr);
    form.SetName("D");
    auto* w = new TWidget(&form);
    w->SetName("W");
    std::string path = Path("d.zfm");
    SaveForm(path, form, classes);
    EXPECT_EQ(Slurp(path), WriteForm(form, classes));
    ::chmod(path.c_str(), 0640);
    w->SetSize(42);
    SaveForm(path, form, classes);
    // Read back from disk, to show that the second save brought the new Size.
    auto back = LoadForm(path, classes);
    EXPECT_EQ(dynamic_cast<TWidget*>(back->FindComponent("W"))->Size(), 42);
    struct stat st {};
    ::stat(path.c_str(), &st);
    // st_mode also holds the file type, which the mask removes.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left
}

TEST_F(FormFileTest, AFailedSaveLeavesTheOldFile) {
    TDataModule form(nullptr);
    form.SetName("D");
    std::string path = Path("d.zfm");
    SaveForm(path, form, classes);
    std::string before = Slurp(path);
    // A component without a name makes writing throw std::invalid_argument, and that has to happen
    // before the old file is touched.
    new TWidget(&form);  // no name: cannot be written
    EXPECT_THROW(SaveForm(path, form, classes), std::invalid_argument);
    EXPECT_EQ(Slurp(path), before);
    // Makes the form writable again, so the missing directory is the one remaining cause of
    // failure.
    form.Components(0)->SetName("W");
    try {
        SaveForm(Path("missing/d.zfm"), form, classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), Path("missing/d.zfm") + ": cannot write: No such file or directory");
    }
    // The one entry is d.zfm from the first save; neither failure left a file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(FormFileTest, WritingNeedsRegisteredClasses) {
    TDataModule form(nullptr);
    // Named, so that the empty registry is the only reason for the refusal.
    form.SetName("D");
    ClassRegistry empty;
    EXPECT_THROW(WriteForm(form, empty), std::invalid_argument);
}

TEST_F(FormFileTest, LoadReportsFilesItCannotRead) {
    try {
        LoadForm(Path("none.zfm"), classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), Path("none.zfm") + ": cannot open: No such file or directory");
    }
    std::string big = Path("big.zfm");
    // Created empty and then extended to one byte over the limit, so no content has to be written.
    // The size is reported, not the content, which is no form either.
    std::ofstream(big).close();
    std::filesystem::resize_file(big, MaxFormFileSize + 1);
    try {
        LoadForm(big, classes);
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), big + ": file larger than 16777216 bytes");
    }
}

TEST_F(FormFileTest, AssignPropertiesCopiesSettingsButNotNameOrEvents) {
    // Declared first so that it outlives the widget whose OnClick is bound to it.
    THostForm host(nullptr);
    TWidget from(nullptr), to(nullptr);
    from.SetName("From");
    from.SetSize(55);
    from.SetShape(testing::shCircle);
    from.SetItems({"x"});
    // Binds OnClick by name through the property table. The event has to be assigned on the
    // source, or finding it unassigned on the target would prove nothing.
    TWidget::Info().Find("OnClick")->Set(from, FormSymbol{"ApplyClick"}, &host.Handlers);
    to.SetName("To");
    AssignProperties(TWidget::Info(), from, to);
    // The target had the default Size of 10, so 55 can only have come from the copy.
    EXPECT_EQ(to.Size(), 55);
    EXPECT_EQ(to.Shape(), testing::shCircle);
    EXPECT_EQ(to.Items(), std::vector<std::string>{"x"});
    EXPECT_EQ(to.Name(), "To");
    EXPECT_FALSE(to.OnClick().Assigned());
}

}  // namespace
}  // namespace zembrol::platform
