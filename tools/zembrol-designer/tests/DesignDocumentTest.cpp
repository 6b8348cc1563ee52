// The document model without a display: the real package loaded as the designer loads it, its
// dialogs driven by the headless backend.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/DataModule.hpp"
#include "platform/forms/Forms.hpp"
#include "platform/forms/SysUtils.hpp"
#include "platform/headless/HeadlessBackend.hpp"
#include "tests/support/TempPath.hpp"
#include "tools/zembrol-designer/DesignDocument.hpp"
#include "tools/zembrol-designer/PackageLoader.hpp"

namespace zembrol::designer {
namespace {

using platform::THeadlessBackend;

// One load for the whole program, as in the designer.
TPackageLoader& Packages() {
    static TPackageLoader* loader = [] {
        auto* l = new TPackageLoader;
        l->Load(ZEMBROL_PACKAGE_PATH);
        return l;
    }();
    return *loader;
}

// A folder of this process's own: builds in other trees run these tests at the same time, and
// the files keep their names, which the designer shows.
std::string Temp(const std::string& name) {
    static const test_support::TTempPath dir("zembrol-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir.Path());
    return dir.Path().string() + "/" + name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Value(const TDesignDocument& doc, const TComponent& c, const std::string& property) {
    for (const TPropertyRow& row : doc.Properties(c))
        if (row.name == property) return row.value;
    ADD_FAILURE() << "no property " << property;
    return {};
}

class DesignDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        Packages();
        previous = platform::SetFormBackend(&backend);
        doc = std::make_unique<TDesignDocument>(platform::PalettePages());
        doc->OnChange = [this] { ++changes; };
    }
    void TearDown() override {
        doc.reset();
        platform::SetFormBackend(previous);
    }
    THeadlessBackend backend;
    platform::TFormBackend* previous = nullptr;
    std::unique_ptr<TDesignDocument> doc;
    int changes = 0;
};

TEST_F(DesignDocumentTest, NewFormIsAnUnmodifiedDataModuleNamedForm1) {
    EXPECT_EQ(doc->Root().Name(), "Form1");
    EXPECT_NE(dynamic_cast<platform::TDataModule*>(&doc->Root()), nullptr);
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->Title(), "Untitled - Zembrol Designer");
    EXPECT_EQ(doc->Selected(), nullptr);
}

TEST_F(DesignDocumentTest, PlacingNamesAfterTheClassWithTheFirstFreeNumber) {
    TComponent* lpf1 = doc->Place("TLowPassFilter", {40, 30});
    EXPECT_EQ(lpf1->Name(), "LowPassFilter1");
    EXPECT_EQ(doc->Selected(), lpf1);
    EXPECT_EQ(doc->PositionOf(*lpf1), (DesignPosition{40, 30}));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->Title(), "Untitled * - Zembrol Designer");
    EXPECT_EQ(doc->Place("TKalmanFiltering", {100, 30})->Name(), "KalmanFiltering1");
    EXPECT_EQ(doc->Place("TLowPassFilter", {0, 0})->Name(), "LowPassFilter2");
    doc->Delete(*lpf1);
    EXPECT_EQ(doc->Place("TLowPassFilter", {0, 0})->Name(), "LowPassFilter1");
    // Taken regardless of case, by components and by the form itself.
    doc->Rename(*doc->Components(0), "KALMANFILTERING2");
    EXPECT_EQ(doc->FreeName("TKalmanFiltering"), "KalmanFiltering1");
    doc->Rename(doc->Root(), "Form");
    EXPECT_EQ(doc->FreeName("TForm"), "Form1");
    doc->Rename(doc->Root(), "form1");
    EXPECT_EQ(doc->FreeName("TForm"), "Form2");
    EXPECT_THROW(doc->Place("TButton", {0, 0}), std::invalid_argument);
}

TEST_F(DesignDocumentTest, RenameRefusesBadAndTakenNames) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    doc->Place("TKalmanFiltering", {50, 0});
    doc->SaveAs(Temp("rename.zfm"));
    for (const char* bad :
         {"", "1st", "Low Pass", "Filter-1", "KalmanFiltering1", "kalmanfiltering1", "FORM1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(doc->Rename(*lpf, bad), std::invalid_argument);
        EXPECT_EQ(lpf->Name(), "LowPassFilter1");
        EXPECT_FALSE(doc->IsModified());
    }
    doc->Rename(*lpf, "LowPassFilter1");  // the same name: no change
    EXPECT_FALSE(doc->IsModified());
    doc->Rename(*lpf, "lowPassFilter1");  // its own name in another case is free
    EXPECT_EQ(lpf->Name(), "lowPassFilter1");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->SetPropertyText(*lpf, "Name", "Smoother"), "Smoother");
}

TEST_F(DesignDocumentTest, ANameTheReaderWouldRefuseIsRefusedAndUndoStillWorks) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    const std::string longest(platform::MaxFormNameLength, 'n');
    const std::string tooLong = longest + "n";
    for (TComponent* target : {lpf, &doc->Root()}) {
        SCOPED_TRACE(target->Name());
        const std::string before = target->Name();
        try {
            doc->SetPropertyText(*target, "Name", tooLong);
            ADD_FAILURE() << "a 256-byte name was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "'nnnnnnnnnnnnnnnnnnnn...' is not a valid component name: longer than 255 bytes");
        }
        EXPECT_EQ(target->Name(), before);
    }
    // The longest name the reader takes is taken, saved and read back; every step undoes.
    doc->Rename(*lpf, longest);
    const std::string file = Temp("longest-name.zfm");
    doc->SaveAs(file);
    TDesignDocument reader(platform::PalettePages());
    reader.Open(file);
    EXPECT_EQ(reader.Components(0)->Name(), longest);
    EXPECT_TRUE(doc->Undo());
    EXPECT_EQ(lpf->Name(), "LowPassFilter1");
    EXPECT_TRUE(doc->Undo());
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_FALSE(doc->Undo());
    EXPECT_TRUE(doc->Redo());
    EXPECT_TRUE(doc->Redo());
    EXPECT_EQ(doc->Components(0)->Name(), longest);
}

TEST_F(DesignDocumentTest, MoveClampsAndHitTestingFindsTheTopmostCell) {
    TComponent* a = doc->Place("TLowPassFilter", {10, 10});
    TComponent* b = doc->Place("TKalmanFiltering", {20, 20});
    EXPECT_EQ(doc->ComponentAt(15, 15), a);
    EXPECT_EQ(doc->ComponentAt(25, 25), b);  // the newer one lies on top
    EXPECT_EQ(doc->ComponentAt(10 + TDesignDocument::kCellWidth, 12), nullptr);
    EXPECT_EQ(doc->ComponentAt(5, 5), nullptr);
    doc->Move(*a, {-5, 99999});
    EXPECT_EQ(doc->PositionOf(*a), (DesignPosition{0, TDesignDocument::kMaxPosition}));
    doc->SaveAs(Temp("move.zfm"));
    const int before = changes;
    doc->Move(*a, {0, TDesignDocument::kMaxPosition});
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(changes, before);
    doc->Select(a);
    doc->Delete(*a);
    EXPECT_EQ(doc->Selected(), nullptr);
    EXPECT_EQ(doc->ComponentCount(), 1);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(DesignDocumentTest, PropertyListShowsThePublishedPropertiesAndStoredValues) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    const std::vector<TPropertyRow> rows = doc->Properties(*lpf);
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows[0].name, "Name");
    EXPECT_EQ(rows[0].value, "LowPassFilter1");
    EXPECT_EQ(rows[1].name, "Mode");
    EXPECT_EQ(rows[1].items,
              (std::vector<std::string>{"mdNoneFiltering", "mdLowPassFilter", "mdSubtractionNoise"}));
    EXPECT_TRUE(rows[1].editable);
    EXPECT_EQ(rows[2].name, "HostHarmonicCount");
    EXPECT_FALSE(rows[2].editable);
    for (const TPropertyRow& row : rows) {
        if (row.type == platform::PropertyType::Event) {
            EXPECT_FALSE(row.editable) << row.name;
        }
    }

    doc->SaveAs(Temp("props.zfm"));
    // The values shown after a write are the stored ones: the setters clamp or ignore.
    struct Write {
        const char* property;
        const char* text;
        const char* shown;
        bool modifies;
    };
    const Write writes[] = {
        {"BandWidth", "2", "1.0", true},
        {"BandWidth", "1.5", "1.0", false},  // stored 1 again: nothing changed
        {"BandWidth", " 0.25 ", "0.25", true},
        {"FrequencyResolution", "11", "2", false},  // outside 1..10: ignored
        {"FrequencyResolution", "7", "7", true},
        {"Mode", "mdlowpassfilter", "mdLowPassFilter", true},
        {"Mode", "mdLowPassFilter", "mdLowPassFilter", false},
        {"Overshoot", "false", "False", true},
        {"SuppressionDegree", "edLarge", "edLarge", true},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.property) + " = " + w.text);
        doc->Save();
        EXPECT_EQ(doc->SetPropertyText(*lpf, w.property, w.text), w.shown);
        EXPECT_EQ(Value(*doc, *lpf, w.property), w.shown);
        EXPECT_EQ(doc->IsModified(), w.modifies);
    }
    doc->Save();
    EXPECT_THROW(doc->SetPropertyText(*lpf, "BandWidth", "0,5"), platform::EConvertError);
    EXPECT_THROW(doc->SetPropertyText(*lpf, "FrequencyResolution", "x"), platform::EConvertError);
    EXPECT_THROW(doc->SetPropertyText(*lpf, "Mode", "mdFast"), platform::EPropertyError);
    EXPECT_THROW(doc->SetPropertyText(*lpf, "SampleCount", "3"), std::invalid_argument);
    EXPECT_THROW(doc->SetPropertyText(*lpf, "OnStepExecute", "Go"), std::invalid_argument);
    EXPECT_THROW(doc->SetPropertyText(*lpf, "Colour", "1"), std::invalid_argument);
    EXPECT_EQ(Value(*doc, *lpf, "BandWidth"), "0.25");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DesignDocumentTest, SavedFormReopensWithPropertiesAndPositions) {
    TComponent* lpf = doc->Place("TLowPassFilter", {48, 8});
    TComponent* kf = doc->Place("TKalmanFiltering", {120, 64});
    doc->SetPropertyText(*lpf, "BandWidth", "0.125");
    doc->SetPropertyText(*kf, "FilterExponent", "3");
    const std::string file = Temp("roundtrip.zfm");
    doc->SaveAs(file);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->FileName(), file);
    EXPECT_EQ(doc->Title(), "roundtrip.zfm - Zembrol Designer");
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("object LowPassFilter1: TLowPassFilter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Left = 48\n    Top = 8\n  end"), std::string::npos) << text;

    TDesignDocument reopened(platform::PalettePages());
    reopened.Open(file);
    ASSERT_EQ(reopened.ComponentCount(), 2);
    TComponent* lpf2 = reopened.Root().FindComponent("LowPassFilter1");
    TComponent* kf2 = reopened.Root().FindComponent("KalmanFiltering1");
    ASSERT_NE(lpf2, nullptr);
    ASSERT_NE(kf2, nullptr);
    EXPECT_EQ(reopened.PositionOf(*lpf2), (DesignPosition{48, 8}));
    EXPECT_EQ(reopened.PositionOf(*kf2), (DesignPosition{120, 64}));
    EXPECT_EQ(Value(reopened, *lpf2, "BandWidth"), "0.125");
    EXPECT_EQ(Value(reopened, *kf2, "FilterExponent"), "3");
    EXPECT_FALSE(reopened.IsModified());
    // Saved again unchanged, the file is the same byte for byte.
    reopened.Save();
    EXPECT_EQ(ReadText(file), text);
}

TEST_F(DesignDocumentTest, RunTimeReaderTakesADesignerForm) {
    TComponent* lpf = doc->Place("TLowPassFilter", {48, 8});
    doc->SetPropertyText(*lpf, "Mode", "mdNoneFiltering");
    doc->SetPropertyText(*lpf, "BandWidth", "0.375");
    const std::string file = Temp("runtime.zfm");
    doc->SaveAs(file);
    // What a program does with the form: its classes, no designer, no position hook.
    platform::FormBinding binding;
    binding.skipEvents = true;
    std::unique_ptr<TComponent> form = platform::LoadForm(file, doc->Classes(), binding);
    TComponent* stored = form->FindComponent("LowPassFilter1");
    ASSERT_NE(stored, nullptr);
    const platform::ClassInfo& info = *doc->Classes().ClassOf(*stored);
    EXPECT_EQ(platform::FormValueText(info.Find("BandWidth")->Get(*stored)), "0.375");
    EXPECT_EQ(platform::FormValueText(info.Find("Mode")->Get(*stored)), "mdNoneFiltering");
}

TEST_F(DesignDocumentTest, FilesThatCannotBeReadOrWrittenChangeNothing) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    EXPECT_THROW(doc->Save(), std::logic_error);  // no file yet
    struct BadFile {
        const char* name;
        const char* text;
        const char* message;
    };
    const BadFile bad[] = {
        {"unknown.zfm", "object Form1: TDataModule\n  object B1: TButton\n  end\nend\n",
         "unknown class 'TButton'"},
        {"position.zfm",
         "object Form1: TDataModule\n  object L1: TLowPassFilter\n    Left = 'x'\n  end\nend\n",
         "design position 'Left' expects an integer"},
        {"truncated.zfm", "object Form1: TDataModule\n  object L1: TLowPassFilter\n", ""},
    };
    for (const BadFile& b : bad) {
        SCOPED_TRACE(b.name);
        std::ofstream(Temp(b.name)) << b.text;
        try {
            doc->Open(Temp(b.name));
            ADD_FAILURE() << "opened";
        } catch (const platform::EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc->Root().FindComponent("LowPassFilter1"), lpf);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_TRUE(doc->FileName().empty());
    }
    EXPECT_THROW(doc->SaveAs("/nonexistent-dir/form.zfm"), platform::EFormError);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->FileName().empty());
}

TEST_F(DesignDocumentTest, FormWithoutPositionsIsLaidOutInARow) {
    const std::string file = Temp("nopositions.zfm");
    std::ofstream(file) << "object Settings: TDataModule\n  object A: TLowPassFilter\n  end\n"
                           "  object B: TKalmanFiltering\n  end\nend\n";
    doc->Open(file);
    ASSERT_EQ(doc->ComponentCount(), 2);
    const DesignPosition a = doc->PositionOf(*doc->Components(0));
    const DesignPosition b = doc->PositionOf(*doc->Components(1));
    EXPECT_EQ(a.top, b.top);
    EXPECT_GE(b.left, a.left + TDesignDocument::kCellWidth);
    EXPECT_EQ(doc->Root().Name(), "Settings");
}

TEST_F(DesignDocumentTest, ComponentsWithoutPositionsGetRowsWhereNoNamesMeet) {
    // As `zembrol form new` writes them: no positions; one placed component above.
    std::string text =
        "object Settings: TDataModule\n  object Placed: TLowPassFilter\n    Left = 40\n"
        "    Top = 100\n  end\n";
    for (int i = 1; i <= 12; ++i)
        text += "  object " + std::string(i % 2 ? "LowPassFilter" : "KalmanFiltering") + std::to_string(i) +
                ": " + (i % 2 ? "TLowPassFilter" : "TKalmanFiltering") + "\n  end\n";
    const std::string file = Temp("form-new.zfm");
    std::ofstream(file) << text + "end\n";
    doc->Open(file);
    ASSERT_EQ(doc->ComponentCount(), 13);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->TakeNotices().empty());
    struct Extent {
        double left, right;
        int top;
    };
    std::vector<Extent> names;
    for (int i = 1; i < doc->ComponentCount(); ++i) {
        const TComponent& c = *doc->Components(i);
        const DesignPosition p = doc->PositionOf(c);
        EXPECT_GT(p.top, 100 + TDesignDocument::kCellHeight) << c.Name();  // under the placed one
        EXPECT_LE(p.left + TDesignDocument::kCellWidth, TDesignDocument::kLayoutWidth) << c.Name();
        const double half = static_cast<double>(c.Name().size() * TDesignDocument::kNameCharWidth + 4) / 2;
        const double centre = p.left + TDesignDocument::kCellWidth / 2.0;
        names.push_back({centre - half, centre + half, p.top});
        EXPECT_GE(centre - half, 0) << c.Name();
    }
    for (std::size_t a = 0; a < names.size(); ++a)
        for (std::size_t b = a + 1; b < names.size(); ++b)
            if (names[a].top == names[b].top) {
                EXPECT_TRUE(names[a].right <= names[b].left || names[b].right <= names[a].left)
                    << a << " " << b;
            }
    EXPECT_GT(names.back().top, names.front().top);  // more than one row
}

TEST_F(DesignDocumentTest, PositionsOffTheFormAreMovedOntoItAndSaid) {
    const std::string file = Temp("far.zfm");
    std::ofstream(file) << "object Form1: TDataModule\n  object Far: TLowPassFilter\n    Left = 100000\n"
                           "    Top = -5\n  end\n  object Near: TLowPassFilter\n    Left = 8\n    Top = 8\n"
                           "  end\nend\n";
    doc->Open(file);
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("Far")),
              (DesignPosition{TDesignDocument::kMaxPosition, 0}));
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("Near")), (DesignPosition{8, 8}));
    EXPECT_TRUE(doc->IsModified());  // saving writes the moved position
    EXPECT_EQ(doc->TakeNotices(),
              (std::vector<std::string>{
                  "Moved onto the form, whose positions run from 0 to 4000: Far (Left 100000, Top -5)"}));
    EXPECT_TRUE(doc->TakeNotices().empty());

    doc->Paste("object Pasted: TKalmanFiltering\n  Left = 5000\n  Top = 10\nend\n");
    EXPECT_EQ(doc->PositionOf(*doc->Root().FindComponent("Pasted")),
              (DesignPosition{TDesignDocument::kMaxPosition, 26}));
    const std::vector<std::string> notices = doc->TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Pasted (Left 5000, Top 10)"), std::string::npos) << notices[0];
    doc->Paste("object Inside: TKalmanFiltering\n  Left = 50\nend\n");
    EXPECT_TRUE(doc->TakeNotices().empty());
}

//==== the component editors ======================================================

TEST_F(DesignDocumentTest, VerbsComeFromTheRegisteredEditors) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    TComponent* kf = doc->Place("TKalmanFiltering", {40, 0});
    EXPECT_EQ(doc->Verbs(*lpf), (std::vector<std::string>{"Edit LowPassFilter"}));
    EXPECT_EQ(doc->Verbs(*kf), (std::vector<std::string>{"Edit KalmanFiltering"}));
}

TEST_F(DesignDocumentTest, ApplyInTheDialogStoresAndMarksTheForm) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    doc->SaveAs(Temp("verb.zfm"));
    backend.Enqueue([](platform::TForm& dialog) {
        THeadlessBackend::Click(*dialog.FindControl<platform::TRadioButton>("LowPassFiltering"));
        THeadlessBackend::EnterText(*dialog.FindControl<platform::TEdit>("BandWidth"), "0.3");
        THeadlessBackend::Click(*dialog.FindControl<platform::TButton>("Apply"));
    });
    doc->ExecuteVerb(*lpf, 0);
    EXPECT_EQ(Value(*doc, *lpf, "BandWidth"), "0.3");
    EXPECT_EQ(Value(*doc, *lpf, "Mode"), "mdLowPassFilter");
    EXPECT_TRUE(doc->IsModified());

    doc->Save();
    backend.Enqueue([](platform::TForm& dialog) {  // closed with Cancel
        THeadlessBackend::EnterText(*dialog.FindControl<platform::TEdit>("BandWidth"), "0.9");
        THeadlessBackend::Click(*dialog.FindControl<platform::TButton>("Cancel"));
    });
    doc->Edit(*lpf);  // the double click runs the same verb
    EXPECT_EQ(backend.ShownCount(), 2);
    EXPECT_EQ(Value(*doc, *lpf, "BandWidth"), "0.3");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DesignDocumentTest, ConversionErrorPassesThroughAndMarksWhatWasStoredBeforeIt) {
    TComponent* kf = doc->Place("TKalmanFiltering", {0, 0});
    doc->SaveAs(Temp("verb-error.zfm"));
    backend.Enqueue([](platform::TForm& dialog) {
        THeadlessBackend::Click(*dialog.FindControl<platform::TRadioButton>("MovingAverage"));
        THeadlessBackend::EnterText(*dialog.FindControl<platform::TEdit>("Exponent"), "three");
        THeadlessBackend::Click(*dialog.FindControl<platform::TButton>("Apply"));
    });
    EXPECT_THROW(doc->ExecuteVerb(*kf, 0), platform::EConvertError);
    // The mode was read back before the bad text: it stays, and the form shows it changed.
    EXPECT_EQ(Value(*doc, *kf, "Mode"), "mdMovingaverage");
    EXPECT_TRUE(doc->IsModified());

    TComponent* lpf = doc->Place("TLowPassFilter", {40, 0});
    doc->Save();
    backend.Enqueue([](platform::TForm& dialog) {
        THeadlessBackend::Click(*dialog.FindControl<platform::TRadioButton>("LowPassFiltering"));
        THeadlessBackend::EnterText(*dialog.FindControl<platform::TEdit>("BandWidth"), "wide");
        THeadlessBackend::Click(*dialog.FindControl<platform::TButton>("Apply"));
    });
    EXPECT_THROW(doc->ExecuteVerb(*lpf, 0), platform::EConvertError);
    EXPECT_FALSE(doc->IsModified());  // the pass band comes first: nothing was stored
}

}  // namespace
}  // namespace zembrol::designer

namespace zembrol::designer {
namespace {

// The designer binds no handlers, yet a form's handler names survive an open and a save.
TEST_F(DesignDocumentTest, HandlerNamesOfAFormAreKeptThroughASave) {
    const std::string file = Temp("handlers.zfm");
    std::ofstream(file) << "object Form1: TDataModule\n"
                           "  object L1: TLowPassFilter\n"
                           "    BandWidth = 0.5\n"
                           "    OnStepExecute = ShowProgress\n"
                           "    AfterExecute = Done\n"
                           "    Left = 8\n"
                           "    Top = 16\n"
                           "  end\n"
                           "end\n";
    doc->Open(file);
    TComponent* l1 = doc->Root().FindComponent("L1");
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(Value(*doc, *l1, "OnStepExecute"), "ShowProgress");
    EXPECT_EQ(Value(*doc, *l1, "AfterExecute"), "Done");
    EXPECT_EQ(Value(*doc, *l1, "BeforeExecute"), "");
    doc->SetPropertyText(*l1, "BandWidth", "0.25");
    doc->Save();
    const std::string text = ReadText(file);
    const std::size_t band = text.find("BandWidth = 0.25"), after = text.find("AfterExecute = Done"),
                      step = text.find("OnStepExecute = ShowProgress"), left = text.find("Left = 8");
    ASSERT_NE(band, std::string::npos) << text;
    ASSERT_NE(after, std::string::npos) << text;
    ASSERT_NE(step, std::string::npos) << text;
    ASSERT_NE(left, std::string::npos) << text;
    EXPECT_LT(band, after);  // published order: AfterExecute before OnStepExecute, the position last
    EXPECT_LT(after, step);
    EXPECT_LT(step, left);
    // The saved form reads again.
    TDesignDocument reopened(platform::PalettePages());
    reopened.Open(file);
    EXPECT_EQ(Value(reopened, *reopened.Root().FindComponent("L1"), "OnStepExecute"), "ShowProgress");
}

}  // namespace
}  // namespace zembrol::designer

//==== undo ======================================================================

namespace zembrol::designer {
namespace {

TComponent& Find(const TDesignDocument& doc, const std::string& name) {
    TComponent* c = doc.Root().FindComponent(name);
    if (c == nullptr) throw std::runtime_error("no component " + name);
    return *c;
}

// Each kind of change is one step: Undo gives back the text saved before it (and clears the mark),
// Redo the text after it.
TEST_F(DesignDocumentTest, UndoAndRedoTakeBackEveryKindOfChange) {
    const std::string file = Temp("undo.zfm");
    std::ofstream(file) << "object Form1: TDataModule\n"
                           "  object L1: TLowPassFilter\n"
                           "    BandWidth = 0.5\n"
                           "    OnStepExecute = ShowProgress\n"
                           "    Left = 8\n"
                           "    Top = 16\n"
                           "  end\n"
                           "  object K1: TKalmanFiltering\n"
                           "    Left = 80\n"
                           "    Top = 16\n"
                           "  end\n"
                           "end\n";
    struct Change {
        const char* what;
        std::function<void(TDesignDocument&)> make;
    };
    const Change changes[] = {
        {"place",
         [](TDesignDocument& d) {
             d.Place("TLowPassFilter", {200, 40});
         }},
        {"move",
         [](TDesignDocument& d) {
             d.Move(Find(d, "L1"), {64, 64});
         }},
        {"rename", [](TDesignDocument& d) { d.Rename(Find(d, "L1"), "Smoother"); }},
        {"rename the form", [](TDesignDocument& d) { d.Rename(d.Root(), "Settings"); }},
        {"delete with a kept handler", [](TDesignDocument& d) { d.Delete(Find(d, "L1")); }},
        {"property", [](TDesignDocument& d) { d.SetPropertyText(Find(d, "L1"), "BandWidth", "0.125"); }},
        {"enumeration",
         [](TDesignDocument& d) { d.SetPropertyText(Find(d, "K1"), "Mode", "mdMovingaverage"); }},
    };
    doc->Open(file);
    const std::string saved = doc->FormText();
    EXPECT_FALSE(doc->CanUndo());
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make(*doc);
        const std::string after = doc->FormText();
        EXPECT_NE(after, saved);
        EXPECT_TRUE(doc->IsModified());
        ASSERT_TRUE(doc->Undo());
        EXPECT_EQ(doc->FormText(), saved);
        EXPECT_FALSE(doc->IsModified());
        EXPECT_EQ(doc->Title(), "undo.zfm - Zembrol Designer");
        EXPECT_FALSE(doc->CanUndo());
        ASSERT_TRUE(doc->Redo());
        EXPECT_EQ(doc->FormText(), after);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_FALSE(doc->Redo());
        ASSERT_TRUE(doc->Undo());
    }
    // Saved unchanged after all that, the file is as it was.
    doc->Save();
    EXPECT_EQ(ReadText(file), saved);
}

TEST_F(DesignDocumentTest, ADialogsApplyIsOneStepRestoringEveryPropertyItSet) {
    TComponent* lpf = doc->Place("TLowPassFilter", {0, 0});
    doc->SaveAs(Temp("undo-verb.zfm"));
    const std::string before = doc->FormText();
    backend.Enqueue([](platform::TForm& dialog) {
        THeadlessBackend::Click(*dialog.FindControl<platform::TRadioButton>("LowPassFiltering"));
        THeadlessBackend::EnterText(*dialog.FindControl<platform::TEdit>("BandWidth"), "0.3");
        THeadlessBackend::Click(*dialog.FindControl<platform::TCheckBox>("CheckOvershoot"));
        THeadlessBackend::Click(*dialog.FindControl<platform::TButton>("Apply"));
    });
    const std::string bandWidth = Value(*doc, *lpf, "BandWidth"), mode = Value(*doc, *lpf, "Mode"),
                      overshoot = Value(*doc, *lpf, "Overshoot");
    doc->ExecuteVerb(*lpf, 0);
    EXPECT_EQ(Value(*doc, *lpf, "BandWidth"), "0.3");
    EXPECT_NE(Value(*doc, *lpf, "Mode"), mode);
    EXPECT_NE(Value(*doc, *lpf, "Overshoot"), overshoot);
    ASSERT_TRUE(doc->Undo());  // one step, not one per property
    EXPECT_EQ(doc->FormText(), before);
    EXPECT_FALSE(doc->IsModified());
    // Undone on the very component (a preview of it stays), which stays selected.
    EXPECT_EQ(doc->Selected(), lpf);
    EXPECT_EQ(Value(*doc, *doc->Selected(), "BandWidth"), bandWidth);
    EXPECT_EQ(Value(*doc, *doc->Selected(), "Mode"), mode);
    EXPECT_EQ(Value(*doc, *doc->Selected(), "Overshoot"), overshoot);
    ASSERT_TRUE(doc->Undo());  // the placing
    EXPECT_EQ(doc->ComponentCount(), 0);
    ASSERT_TRUE(doc->Redo());  // placed anew: its properties from the text
    EXPECT_EQ(Value(*doc, *doc->Selected(), "Mode"), mode);
}

TEST_F(DesignDocumentTest, ADragAndARunOfNudgesAreOneStepEach) {
    TComponent* a = doc->Place("TLowPassFilter", {40, 40});
    TComponent* b = doc->Place("TKalmanFiltering", {120, 40});
    const std::string placed = doc->FormText();
    doc->BeginStep();  // a drag: many moves, one step
    for (int x = 41; x <= 60; ++x) doc->Move(*a, {x, 40});
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->CanUndo());  // not in the middle of the drag
    EXPECT_FALSE(doc->Undo());
    doc->EndStep();
    const std::string dragged = doc->FormText();
    doc->Select(b);
    for (int i = 0; i < 5; ++i) doc->Nudge(1, 0);
    doc->Nudge(0, -8);
    EXPECT_EQ(doc->PositionOf(*b), (DesignPosition{125, 32}));
    const std::string nudged = doc->FormText();
    doc->Select(a);  // another selection starts another run
    doc->Nudge(0, 1);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->FormText(), nudged);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->FormText(), dragged);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->FormText(), placed);
    // A new change drops what could have been redone.
    doc->Nudge(1, 1);
    EXPECT_FALSE(doc->CanRedo());
}

TEST_F(DesignDocumentTest, TheMarkFollowsTheSavedStateAndNewOrOpenStartAfresh) {
    doc->Place("TLowPassFilter", {0, 0});
    doc->Place("TKalmanFiltering", {40, 0});
    const std::string file = Temp("undo-mark.zfm");
    doc->SaveAs(file);
    doc->Undo();  // back before the save: modified
    EXPECT_TRUE(doc->IsModified());
    doc->Redo();
    EXPECT_FALSE(doc->IsModified());
    doc->Undo();
    doc->Undo();
    EXPECT_EQ(doc->ComponentCount(), 0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->CanUndo());
    doc->New();
    EXPECT_FALSE(doc->CanRedo());
    doc->Place("TLowPassFilter", {0, 0});
    doc->Open(file);
    EXPECT_FALSE(doc->CanUndo());
    EXPECT_FALSE(doc->IsModified());
    // A change that leaves the form as it was is no step.
    doc->SetPropertyText(Find(*doc, "LowPassFilter1"), "FrequencyResolution", "11");
    EXPECT_FALSE(doc->CanUndo());
}

}  // namespace
}  // namespace zembrol::designer

//==== the clipboard and the selection ===========================================

namespace zembrol::designer {
namespace {

const char* const kTwoFilters =
    "object Form1: TDataModule\n"
    "  object L1: TLowPassFilter\n"
    "    BandWidth = 0.5\n"
    "    OnStepExecute = ShowProgress\n"
    "    Left = 8\n"
    "    Top = 16\n"
    "  end\n"
    "  object K1: TKalmanFiltering\n"
    "    FilterExponent = 3\n"
    "    Left = 80\n"
    "    Top = 16\n"
    "  end\n"
    "end\n";

std::vector<std::string> Names(const std::vector<TComponent*>& components) {
    std::vector<std::string> names;
    for (const TComponent* c : components) names.push_back(c->Name());
    return names;
}

TEST_F(DesignDocumentTest, CopiedTextIsTheFormFilesTextOfTheSelection) {
    const std::string file = Temp("copy.zfm");
    std::ofstream(file) << kTwoFilters;
    doc->Open(file);
    doc->Save();  // as the writer writes it: every stored property
    EXPECT_EQ(doc->CopyText(), "");
    // The file's lines of each component, one level out.
    std::vector<std::string> blocks;
    std::istringstream lines(ReadText(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  object ", 0) == 0) blocks.emplace_back();
        if (line.rfind("  ", 0) == 0) blocks.back() += line.substr(2) + "\n";
    }
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].rfind("object L1: TLowPassFilter\n", 0), 0u) << blocks[0];
    EXPECT_NE(blocks[0].find("\n  OnStepExecute = ShowProgress\n  Left = 8\n  Top = 16\nend\n"),
              std::string::npos)
        << blocks[0];
    doc->Select(&Find(*doc, "L1"));
    EXPECT_EQ(doc->CopyText(), blocks[0]);
    // Both, in form order whatever the order selected.
    doc->Select(&Find(*doc, "K1"));
    doc->ToggleSelected(Find(*doc, "L1"));
    EXPECT_EQ(doc->CopyText(), blocks[0] + blocks[1]);
}

TEST_F(DesignDocumentTest, PasteAddsTheComponentsWithFreeNamesOffsetAsOneStep) {
    const std::string file = Temp("paste.zfm");
    std::ofstream(file) << kTwoFilters;
    doc->Open(file);
    doc->SelectAll();
    const std::string copied = doc->CopyText();
    const std::string before = doc->FormText();
    const std::vector<TComponent*> pasted = doc->Paste(copied);
    // L1 and K1 are taken: the first free names of their classes.
    EXPECT_EQ(Names(pasted), (std::vector<std::string>{"LowPassFilter1", "KalmanFiltering1"}));
    EXPECT_EQ(Names(doc->Selection()), Names(pasted));
    EXPECT_EQ(Value(*doc, *pasted[0], "BandWidth"), "0.5");
    EXPECT_EQ(Value(*doc, *pasted[0], "OnStepExecute"), "ShowProgress");
    EXPECT_EQ(Value(*doc, *pasted[1], "FilterExponent"), "3");
    EXPECT_EQ(doc->PositionOf(*pasted[0]), (DesignPosition{24, 32}));
    EXPECT_EQ(doc->PositionOf(*pasted[1]), (DesignPosition{96, 32}));
    // Pasted again: further still, not on top of the first copies.
    const std::vector<TComponent*> again = doc->Paste(copied);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"LowPassFilter2", "KalmanFiltering2"}));
    EXPECT_EQ(doc->PositionOf(*again[0]), (DesignPosition{40, 48}));
    ASSERT_TRUE(doc->Undo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->FormText(), before);
    EXPECT_FALSE(doc->IsModified());

    // A whole form file pastes its components; into a new form their names are free.
    doc->New();
    EXPECT_EQ(Names(doc->Paste(kTwoFilters)), (std::vector<std::string>{"L1", "K1"}));
    EXPECT_EQ(Value(*doc, Find(*doc, "L1"), "BandWidth"), "0.5");
    EXPECT_TRUE(doc->Paste("").empty());
    EXPECT_TRUE(doc->Paste("object Form2: TDataModule\nend\n").empty());
}

TEST_F(DesignDocumentTest, TextThatIsNoFormTextIsRefusedWithTheReadersMessage) {
    doc->Place("TLowPassFilter", {0, 0});
    doc->SaveAs(Temp("paste-bad.zfm"));
    const std::string before = doc->FormText();
    struct Bad {
        const char* text;
        const char* message;  // the reader's, with the line in the pasted text
    };
    const Bad bad[] = {
        {"Dear diary,\ntoday I designed a form.\n", "clipboard:1: "},
        {"object A: TLowPassFilter\nend\nobject B: TButton\nend\n", "clipboard:3: unknown class 'TButton'"},
        {"object A: TLowPassFilter\n  BandWidth = 'wide'\nend\n", "clipboard:2: "},
        {"object A: TLowPassFilter\n  Colour = 1\nend\n",
         "clipboard:2: TLowPassFilter has no property 'Colour'"},
        {"object A: TLowPassFilter\nend\nobject A: TKalmanFiltering\nend\n",
         "clipboard:3: duplicate component name 'A'"},
        {"object A: TLowPassFilter\n  object B: TKalmanFiltering\n  end\nend\n",
         "clipboard:2: a TLowPassFilter cannot hold a TKalmanFiltering"},
        {"object F: TDataModule\n  object A: TLowPassFilter\n    Left = 'x'\n  end\nend\n",
         "clipboard:3: design position 'Left' expects an integer"},
        {"object A: TLowPassFilter\n", "clipboard:"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            doc->Paste(b.text);
            ADD_FAILURE() << "pasted";
        } catch (const platform::EFormError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(doc->FormText(), before);  // nothing half-pasted
        EXPECT_FALSE(doc->IsModified());
    }
}

TEST_F(DesignDocumentTest, SharedPropertiesOfSeveralAreEditedTogetherAsOneStep) {
    TComponent* a = doc->Place("TLowPassFilter", {0, 0});
    TComponent* b = doc->Place("TLowPassFilter", {50, 0});
    TComponent* k = doc->Place("TKalmanFiltering", {100, 0});
    doc->SetPropertyText(*b, "BandWidth", "0.5");
    auto row = [](const std::vector<TPropertyRow>& rows, const std::string& name) -> const TPropertyRow* {
        for (const TPropertyRow& r : rows)
            if (r.name == name) return &r;
        return nullptr;
    };
    const std::vector<TPropertyRow> two = doc->SharedProperties({a, b});
    EXPECT_EQ(row(two, "Name"), nullptr);
    EXPECT_EQ(row(two, "SampleCount"), nullptr);  // read-only
    ASSERT_NE(row(two, "BandWidth"), nullptr);
    EXPECT_EQ(row(two, "BandWidth")->value, "");  // they differ
    EXPECT_EQ(row(two, "Mode")->value, "mdSubtractionNoise");
    EXPECT_EQ(row(two, "Mode")->items.size(), 3u);
    for (const TPropertyRow& r : doc->SharedProperties({a, b, k}))  // another class: what both publish
        EXPECT_NE(row(doc->Properties(*k), r.name), nullptr) << r.name;
    EXPECT_EQ(row(doc->SharedProperties({a, k}), "Mode"), nullptr);  // of other members

    doc->SaveAs(Temp("shared.zfm"));
    doc->Open(Temp("shared.zfm"));  // no steps before these
    a = doc->Components(0);
    b = doc->Components(1);
    k = doc->Components(2);
    doc->SetSharedPropertyText({a, b}, "BandWidth", "0.25");
    EXPECT_EQ(Value(*doc, *a, "BandWidth"), "0.25");
    EXPECT_EQ(Value(*doc, *b, "BandWidth"), "0.25");
    EXPECT_EQ(row(doc->SharedProperties({a, b}), "BandWidth")->value, "0.25");
    EXPECT_TRUE(doc->Undo());  // both at once
    EXPECT_EQ(Value(*doc, *a, "BandWidth"), "0.1");
    EXPECT_EQ(Value(*doc, *b, "BandWidth"), "0.5");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->CanUndo());

    // A text one of them refuses: none of them changes, and there is no step.
    struct Refused {
        const char* property;
        const char* text;
    };
    for (const Refused& r :
         {Refused{"BandWidth", "abc"}, Refused{"Mode", "mdNoSuchMode"}, Refused{"Name", "X"}}) {
        SCOPED_TRACE(r.property);
        EXPECT_ANY_THROW(doc->SetSharedPropertyText({a, b}, r.property, r.text));
        EXPECT_EQ(Value(*doc, *b, "BandWidth"), "0.5");
        EXPECT_FALSE(doc->IsModified());
        EXPECT_FALSE(doc->CanUndo());
    }
    // The first takes it, the second refuses: the first is put back.
    EXPECT_ANY_THROW(doc->SetSharedPropertyText({k, a}, "Mode", "mdMovingaverage"));
    EXPECT_EQ(Value(*doc, *k, "Mode"), "mdRecursive");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->CanUndo());
}

TEST_F(DesignDocumentTest, SelectionMovesDeletesAndAlignsAsAWhole) {
    TComponent* a = doc->Place("TLowPassFilter", {10, 10});
    TComponent* b = doc->Place("TKalmanFiltering", {100, 30});
    TComponent* c = doc->Place("TLowPassFilter", {200, 53});
    EXPECT_EQ(Names(doc->Selection()), (std::vector<std::string>{"LowPassFilter2"}));
    doc->SelectAll();
    EXPECT_EQ(doc->Selection().size(), 3u);
    EXPECT_EQ(doc->Selected(), nullptr);  // several: the property list shows the form
    doc->ToggleSelected(*b);
    EXPECT_EQ(doc->Selection(), (std::vector<TComponent*>{a, c}));
    // A rubber band takes what its rectangle meets, in any direction.
    doc->SelectArea(120, 40, 90, 0, false);
    EXPECT_EQ(doc->Selection(), (std::vector<TComponent*>{b}));
    doc->SelectArea(0, 0, 10, 10, true);
    EXPECT_EQ(doc->Selection(), (std::vector<TComponent*>{a, b}));
    doc->SelectArea(500, 500, 600, 600, false);
    EXPECT_TRUE(doc->Selection().empty());

    doc->SelectAll();
    doc->Nudge(-4, 0);
    doc->Nudge(-20, 0);  // cut short at the edge: the group keeps its shape
    EXPECT_EQ(doc->PositionOf(*a), (DesignPosition{0, 10}));
    EXPECT_EQ(doc->PositionOf(*b), (DesignPosition{90, 30}));
    doc->Undo();  // both nudges
    EXPECT_EQ(doc->PositionOf(Find(*doc, "LowPassFilter1")), (DesignPosition{10, 10}));
    EXPECT_EQ(doc->Selection().size(), 3u);

    doc->AlignTop();
    for (TComponent* x : doc->Selection()) EXPECT_EQ(doc->PositionOf(*x).top, 10);
    doc->AlignLeft();
    for (TComponent* x : doc->Selection()) EXPECT_EQ(doc->PositionOf(*x).left, 10);
    doc->Undo();
    doc->Undo();
    doc->AlignToGrid(8);
    EXPECT_EQ(doc->PositionOf(Find(*doc, "LowPassFilter1")), (DesignPosition{8, 8}));
    EXPECT_EQ(doc->PositionOf(Find(*doc, "KalmanFiltering1")), (DesignPosition{104, 32}));
    EXPECT_EQ(doc->PositionOf(Find(*doc, "LowPassFilter2")), (DesignPosition{200, 56}));

    doc->DeleteSelection();
    EXPECT_EQ(doc->ComponentCount(), 0);
    doc->Undo();  // one step
    EXPECT_EQ(doc->ComponentCount(), 3);
    EXPECT_EQ(doc->Selection().size(), 3u);

    // A selection out of the middle: the rest keep their order, and the form its text.
    doc->Place("TKalmanFiltering", {300, 10});
    const std::string whole = doc->FormText();
    doc->Select(&Find(*doc, "KalmanFiltering1"));
    doc->ToggleSelected(Find(*doc, "KalmanFiltering2"));
    doc->DeleteSelection();
    ASSERT_EQ(doc->ComponentCount(), 2);
    EXPECT_EQ(doc->Components(0)->Name(), "LowPassFilter1");
    EXPECT_EQ(doc->Components(1)->Name(), "LowPassFilter2");
    EXPECT_TRUE(doc->Selection().empty());
    doc->Undo();
    EXPECT_EQ(doc->FormText(), whole);
    EXPECT_EQ(doc->Selection().size(), 2u);
}

}  // namespace
}  // namespace zembrol::designer

//==== the recovery copy ==========================================================

namespace zembrol::designer {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

TEST_F(DesignDocumentTest, RecoveryCopyWhileUnsavedBesideTheFileAndGoneAfterASave) {
    const std::string file = Temp("recover.zfm");
    std::ofstream(file) << kTwoFilters;
    doc->Open(file);
    const std::string copy = doc->RecoveryPath();
    EXPECT_EQ(copy, Temp(".recover.zfm.recovery"));
    doc->WriteRecovery();  // nothing unsaved: no copy
    EXPECT_FALSE(Exists(copy));
    doc->Delete(Find(*doc, "K1"));
    doc->WriteRecovery();
    EXPECT_EQ(ReadText(copy), doc->FormText());
    doc->Nudge(0, 0);
    doc->Select(&Find(*doc, "L1"));
    doc->Nudge(8, 0);
    doc->WriteRecovery();  // replaced whole
    EXPECT_EQ(ReadText(copy), doc->FormText());

    // The next designer: the file as saved, then the copy as one step on top of it.
    TDesignDocument next(platform::PalettePages());
    next.Open(file);
    next.Recover(copy);
    EXPECT_EQ(next.FormText(), doc->FormText());
    EXPECT_EQ(next.FileName(), file);
    EXPECT_TRUE(next.IsModified());
    next.Undo();
    EXPECT_EQ(next.ComponentCount(), 2);
    EXPECT_FALSE(next.IsModified());
    std::ofstream(Temp("recover-bad.recovery"))
        << "object Form1: TDataModule\n  object X: TButton\n  end\nend\n";
    EXPECT_THROW(next.Recover(Temp("recover-bad.recovery")), platform::EFormError);
    EXPECT_EQ(next.ComponentCount(), 2);

    doc->Save();
    EXPECT_FALSE(Exists(copy));
    doc->Nudge(8, 0);
    doc->WriteRecovery();
    EXPECT_TRUE(Exists(copy));
    doc.reset();  // a clean end
    EXPECT_FALSE(Exists(copy));
}

TEST_F(DesignDocumentTest, ASecondDesignerOnAFileLeavesTheFirstOnesRecoveryCopyAlone) {
    const std::string file = Temp("two-designers.zfm");
    std::ofstream(file) << kTwoFilters;
    doc->Open(file);
    EXPECT_FALSE(doc->HeldElsewhere());
    doc->Delete(Find(*doc, "K1"));
    doc->WriteRecovery();
    const std::string firsts = doc->RecoveryPath();
    ASSERT_TRUE(Exists(firsts));

    auto second = std::make_unique<TDesignDocument>(platform::PalettePages());
    second->Open(file);
    ASSERT_TRUE(second->HeldElsewhere());
    EXPECT_EQ(*second->HeldElsewhere(), ::getpid());  // the holder's PID, read from the lock
    EXPECT_TRUE(second->OrphanedCopies().empty());    // the first one's copy is not offered
    second->Delete(Find(*second, "L1"));
    second->WriteRecovery();
    const std::string seconds = second->RecoveryPath();
    EXPECT_EQ(seconds, firsts + "-" + std::to_string(::getpid()));
    EXPECT_EQ(ReadText(firsts), doc->FormText());
    EXPECT_EQ(ReadText(seconds), second->FormText());
    second.reset();
    EXPECT_TRUE(Exists(firsts));
    EXPECT_FALSE(Exists(seconds));

    // A copy of a designer that is gone, beside one of a designer that runs, is offered; the
    // holder's own is not.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(firsts + "-" + std::to_string(gone)) << kTwoFilters;
    std::ofstream(firsts + "-" + std::to_string(::getppid())) << kTwoFilters;
    EXPECT_EQ(doc->OrphanedCopies(), (std::vector<std::string>{firsts + "-" + std::to_string(gone)}));
    std::filesystem::remove(firsts + "-" + std::to_string(gone));
    std::filesystem::remove(firsts + "-" + std::to_string(::getppid()));

    // Once the first lets go, the next one holds the file and is offered the copy left behind.
    std::filesystem::copy_file(firsts, Temp("kept.recovery"));
    doc.reset();
    std::filesystem::rename(Temp("kept.recovery"), firsts);
    TDesignDocument third(platform::PalettePages());
    third.Open(file);
    EXPECT_FALSE(third.HeldElsewhere());
    EXPECT_EQ(third.OrphanedCopies(), (std::vector<std::string>{firsts}));

    // A lock held by another process, which then ends: the lock goes with it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    third.New();
    const pid_t holder = fork();
    if (holder == 0) {
        TDesignDocument other(platform::PalettePages());
        other.Open(file);
        const char byte = other.HeldElsewhere() ? 'n' : 'y';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    third.Open(file);
    ASSERT_TRUE(third.HeldElsewhere());
    EXPECT_EQ(*third.HeldElsewhere(), holder);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    third.Select(&Find(third, "L1"));
    third.Nudge(8, 0);
    third.WriteRecovery();  // takes the file over now that its holder is gone
    EXPECT_FALSE(third.HeldElsewhere());
    EXPECT_EQ(third.RecoveryPath(), firsts);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(DesignDocumentTest, NewFormsAreRecoveredFromTheStateDirectoryWhenTheirDesignerIsGone) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string saved = state ? state : "";
    const std::string dir = Temp("state-home");
    std::filesystem::remove_all(dir);  // what an earlier run left
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    EXPECT_EQ(TDesignDocument::StateDirectory(), dir + "/zembrol");
    doc->Place("TLowPassFilter", {0, 0});
    EXPECT_EQ(doc->RecoveryPath(), dir + "/zembrol/untitled-" + std::to_string(::getpid()) + ".zfm");
    doc->WriteRecovery();  // the directory is made
    EXPECT_EQ(ReadText(doc->RecoveryPath()), doc->FormText());
    EXPECT_TRUE(TDesignDocument::OrphanedUntitledCopies().empty());  // ours: we are running
    // One of a designer that is gone, one of a process that runs.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string orphan = dir + "/zembrol/untitled-" + std::to_string(gone) + ".zfm";
    std::ofstream(orphan) << "object Form1: TDataModule\nend\n";
    std::ofstream(dir + "/zembrol/untitled-" + std::to_string(::getppid()) + ".zfm") << "x";
    std::ofstream(dir + "/zembrol/notes.txt") << "x";
    EXPECT_EQ(TDesignDocument::OrphanedUntitledCopies(), (std::vector<std::string>{orphan}));
    const std::string copy = doc->RecoveryPath();
    doc->New();
    EXPECT_FALSE(Exists(copy));
    std::filesystem::remove_all(dir);
    if (state) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace zembrol::designer
