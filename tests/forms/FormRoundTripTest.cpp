// Both components through form files: every published property written and read back, values at,
// inside and outside their ranges (what is stored is what the setter keeps), events bound by name,
// and the errors a user meets in a hand-edited file.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "kalman/KalmanFiltering.hpp"
#include "platform/DataModule.hpp"
#include "platform/FormFile.hpp"
#include "spectral/DvLowPassFilter.hpp"

namespace zembrol {
namespace {

using kalman::TKalmanFiltering;
using platform::ClassRegistry;
using platform::EFormError;
using platform::FormSymbol;
using platform::FormValue;
using platform::TComponent;
using spectral::TLowPassFilter;

// Builds the set of classes the form reader may create, returned by value so that a test can add
// its own, as the event test does with TMainForm. A class left out here is an unknown class to the
// reader, even when the program links it.
ClassRegistry Registry() {
    ClassRegistry classes;
    classes.Register(platform::TDataModule::Info())
        .Register(TLowPassFilter::Info())
        .Register(TKalmanFiltering::Info());
    return classes;
}

std::string OneComponent(const std::string& className, const std::string& line) {
    return "object Settings: TDataModule\n  object C1: " + className + "\n    " + line + "\n  end\nend\n";
}

// The published order is also the order in which WriteForm lists the properties, so a moved
// registration shows up here first. The " (ro)" suffix folds the read-only flag into the compared
// string, which lets one vector comparison check names, order and access together.
TEST(FormRoundTripTest, PublishedOrderAndTypes) {
    std::vector<std::string> names;
    for (const auto& p : TLowPassFilter::Info().Properties())
        names.push_back(p.Name() + (p.IsReadOnly() ? " (ro)" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Mode", "HostHarmonicCount (ro)", "BandWidth",
                                               "FrequencyResolution", "SuppressionDegree",
                                               "SubstractionNoiseDegree", "Overshoot", "SampleCount (ro)",
                                               "SpectrumCount (ro)", "HistogramCount (ro)", "BeforeExecute",
                                               "AfterExecute", "OnDeleteOvershoot", "OnStepExecute"}));
    names.clear();
    for (const auto& p : TKalmanFiltering::Info().Properties()) names.push_back(p.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "FilterExponent", "Mode", "SizeTeachingSequence",
                                               "OnNextItem", "OnNextPrioriEstimation",
                                               "OnNextPosterioriEstimation"}));
}

// Fixes the text of untouched components. Name appears in the object header rather than as a
// property line, and the read-only counts and the unbound events are absent. Reading that text and
// writing it again must give the same characters.
TEST(FormRoundTripTest, ConstructionValuesAsAFormFile) {
    // The form lives on the stack and is passed as owner to the components made with new, so the
    // test deletes nothing itself.
    platform::TDataModule form(nullptr);
    form.SetName("Settings");
    (new TLowPassFilter(&form))->SetName("LowPassFilter1");
    (new TKalmanFiltering(&form))->SetName("KalmanFiltering1");
    const std::string text = WriteForm(form, Registry());
    EXPECT_EQ(text,
              "object Settings: TDataModule\n"
              "  object LowPassFilter1: TLowPassFilter\n"
              "    Mode = mdSubtractionNoise\n"
              "    BandWidth = 0.1\n"
              "    FrequencyResolution = 2\n"
              "    SuppressionDegree = edMedium\n"
              "    SubstractionNoiseDegree = edMedium\n"
              "    Overshoot = True\n"
              "  end\n"
              "  object KalmanFiltering1: TKalmanFiltering\n"
              "    FilterExponent = 2\n"
              "    Mode = mdRecursive\n"
              "    SizeTeachingSequence = 0\n"
              "  end\n"
              "end\n");
    EXPECT_EQ(WriteForm(*ReadForm(text, "settings.zfm", Registry()), Registry()), text);
}

// One property line and its outcome. The alternative held by stored matters as much as its number:
// BandWidth written as the integer 1 must come back as the double 1.0, while FrequencyResolution
// must hold a std::int64_t.
struct StoredCase {
    const char* title;
    const char* className;
    const char* property;
    const char* written;  // as a user writes it
    FormValue stored;     // what the component keeps, and what is written back
};

class StoredValueTest : public ::testing::TestWithParam<StoredCase> {};

// Compares doubles by their bits, since == would call NaN different from itself and would accept
// -0.0 for 0.0. A BandWidth of -0.2 must therefore be stored as positive zero. Values of the other
// kinds, and values of differing kinds, go through the variant's own ==.
bool SameValue(const FormValue& a, const FormValue& b) {
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return std::bit_cast<std::uint64_t>(std::get<double>(a)) ==
               std::bit_cast<std::uint64_t>(std::get<double>(b));
    return a == b;
}

// Checks three things for each case: the value the component holds after reading, the same value
// after a write and a second read, and the exact line in the written text. The second read catches
// a stored value that its own setter would change again.
TEST_P(StoredValueTest, ReadsThroughTheSetterAndWritesTheStoredValue) {
    const StoredCase& c = GetParam();
    ClassRegistry classes = Registry();
    auto form =
        ReadForm(OneComponent(c.className, std::string(c.property) + " = " + c.written), "f.zfm", classes);
    // The reference points into the component tree that form owns, so form has to stay alive until
    // the last check.
    const TComponent& component = *form->FindComponent("C1");
    const auto& property = *classes.Find(c.className)->Find(c.property);
    EXPECT_TRUE(SameValue(property.Get(component), c.stored))
        << platform::FormValueText(property.Get(component));
    // Written and read again, the stored value stays as it is.
    auto again = ReadForm(WriteForm(*form, classes), "f.zfm", classes);
    EXPECT_TRUE(SameValue(property.Get(*again->FindComponent("C1")), c.stored));
    // The indent and the line end are part of the searched text, so that only a whole line
    // matches. Without the line end, "FrequencyResolution = 1" would also be found in
    // "FrequencyResolution = 10".
    EXPECT_NE(WriteForm(*form, classes)
                  .find("    " + std::string(c.property) + " = " + platform::FormValueText(c.stored) + "\n"),
              std::string::npos);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// The setters treat values out of range in different ways. BandWidth is pulled to the nearer end
// of 0 to 1, so 1.5 gives 1.0, and NaN gives 0.0. FilterExponent is pulled into 0 to 10, so 11
// gives 10. FrequencyResolution ignores anything outside 1 to 10 and keeps its construction value,
// so 0 and 11 both leave 2. A negative SizeTeachingSequence becomes 0. The 4.9e-324 case is the
// smallest positive double and must not be flushed to zero.
const StoredCase kStored[] = {
    // TLowPassFilter
    {"modeNone", "TLowPassFilter", "Mode", "mdNoneFiltering", FormSymbol{"mdNoneFiltering"}},
    {"modeLowPass", "TLowPassFilter", "Mode", "mdLowPassFilter", FormSymbol{"mdLowPassFilter"}},
    {"modeNoise", "TLowPassFilter", "Mode", "mdSubtractionNoise", FormSymbol{"mdSubtractionNoise"}},
    {"bandZero", "TLowPassFilter", "BandWidth", "0.0", 0.0},
    {"bandInside", "TLowPassFilter", "BandWidth", "0.35", 0.35},
    {"bandTiny", "TLowPassFilter", "BandWidth", "4.9e-324", 4.9e-324},
    {"bandOne", "TLowPassFilter", "BandWidth", "1", 1.0},
    {"bandAbove", "TLowPassFilter", "BandWidth", "1.5", 1.0},
    {"bandInf", "TLowPassFilter", "BandWidth", "inf", 1.0},
    {"bandNegative", "TLowPassFilter", "BandWidth", "-0.2", 0.0},
    {"bandMinusInf", "TLowPassFilter", "BandWidth", "-inf", 0.0},
    {"bandNaN", "TLowPassFilter", "BandWidth", "nan", 0.0},
    {"resolutionLow", "TLowPassFilter", "FrequencyResolution", "1", std::int64_t{1}},
    {"resolutionInside", "TLowPassFilter", "FrequencyResolution", "5", std::int64_t{5}},
    {"resolutionHigh", "TLowPassFilter", "FrequencyResolution", "10", std::int64_t{10}},
    {"resolutionZeroIgnored", "TLowPassFilter", "FrequencyResolution", "0", std::int64_t{2}},
    {"resolutionElevenIgnored", "TLowPassFilter", "FrequencyResolution", "11", std::int64_t{2}},
    {"resolutionMinIgnored", "TLowPassFilter", "FrequencyResolution", "-2147483648", std::int64_t{2}},
    {"suppressionSmall", "TLowPassFilter", "SuppressionDegree", "edSmall", FormSymbol{"edSmall"}},
    {"suppressionLarge", "TLowPassFilter", "SuppressionDegree", "edLarge", FormSymbol{"edLarge"}},
    {"noiseSmall", "TLowPassFilter", "SubstractionNoiseDegree", "edSmall", FormSymbol{"edSmall"}},
    {"noiseMedium", "TLowPassFilter", "SubstractionNoiseDegree", "edMedium", FormSymbol{"edMedium"}},
    {"noiseLarge", "TLowPassFilter", "SubstractionNoiseDegree", "edLarge", FormSymbol{"edLarge"}},
    {"overshootOff", "TLowPassFilter", "Overshoot", "False", FormSymbol{"False"}},
    {"overshootOn", "TLowPassFilter", "Overshoot", "True", FormSymbol{"True"}},
    // TKalmanFiltering
    {"exponentZero", "TKalmanFiltering", "FilterExponent", "0", std::int64_t{0}},
    {"exponentInside", "TKalmanFiltering", "FilterExponent", "5", std::int64_t{5}},
    {"exponentTen", "TKalmanFiltering", "FilterExponent", "10", std::int64_t{10}},
    {"exponentBelow", "TKalmanFiltering", "FilterExponent", "-1", std::int64_t{0}},
    {"exponentAbove", "TKalmanFiltering", "FilterExponent", "11", std::int64_t{10}},
    {"exponentMax", "TKalmanFiltering", "FilterExponent", "2147483647", std::int64_t{10}},
    {"exponentMin", "TKalmanFiltering", "FilterExponent", "-2147483648", std::int64_t{0}},
    {"kalmanRecursive", "TKalmanFiltering", "Mode", "mdRecursive", FormSymbol{"mdRecursive"}},
    {"kalmanMoving", "TKalmanFiltering", "Mode", "mdMovingaverage", FormSymbol{"mdMovingaverage"}},
    {"teachingZero", "TKalmanFiltering", "SizeTeachingSequence", "0", std::int64_t{0}},
    {"teachingInside", "TKalmanFiltering", "SizeTeachingSequence", "7", std::int64_t{7}},
    {"teachingNegative", "TKalmanFiltering", "SizeTeachingSequence", "-5", std::int64_t{0}},
    {"teachingMax", "TKalmanFiltering", "SizeTeachingSequence", "2147483647", std::int64_t{2147483647}},
};
// The title becomes the last part of the test's name, so it must be unique within the table and
// made of letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, StoredValueTest, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return std::string(info.param.title); });

// Each value set here differs from the construction value, so a property that is lost on the way
// falls back to its default and fails its check. FrequencyResolution, for example, is 7 here and
// would come back as 2.
TEST(FormRoundTripTest, EveryPropertyOfAConfiguredPairSurvives) {
    ClassRegistry classes = Registry();
    platform::TDataModule form(nullptr);
    form.SetName("Settings");
    auto* lpf = new TLowPassFilter(&form);
    lpf->SetName("Lpf");
    lpf->SetMode(spectral::mdLowPassFilter);
    lpf->SetBandWidth(1.0 / 3);
    lpf->SetFrequencyResolution(7);
    lpf->SetSuppressionDegree(spectral::edLarge);
    lpf->SetSubstractionNoiseDegree(spectral::edSmall);
    lpf->SetOvershoot(false);
    auto* kal = new TKalmanFiltering(&form);
    kal->SetName("Kal");
    kal->SetFilterExponent(4);
    kal->SetMode(kalman::mdMovingaverage);
    kal->SetSizeTeachingSequence(12);
    auto back = ReadForm(WriteForm(form, classes), "f.zfm", classes);
    auto* lpf2 = dynamic_cast<TLowPassFilter*>(back->FindComponent("Lpf"));
    auto* kal2 = dynamic_cast<TKalmanFiltering*>(back->FindComponent("Kal"));
    // Stops the test on a missing or wrongly typed component, because the checks below dereference
    // both pointers.
    ASSERT_NE(lpf2, nullptr);
    ASSERT_NE(kal2, nullptr);
    EXPECT_EQ(lpf2->Mode(), spectral::mdLowPassFilter);
    // An exact comparison on purpose: 1.0 / 3 has no finite decimal form, so this holds only if
    // the writer emits enough digits to read the same double back.
    EXPECT_EQ(lpf2->BandWidth(), 1.0 / 3);
    EXPECT_EQ(lpf2->FrequencyResolution(), 7);
    EXPECT_EQ(lpf2->SuppressionDegree(), spectral::edLarge);
    EXPECT_EQ(lpf2->SubstractionNoiseDegree(), spectral::edSmall);
    EXPECT_FALSE(lpf2->Overshoot());
    EXPECT_EQ(kal2->FilterExponent(), 4);
    EXPECT_EQ(kal2->Mode(), kalman::mdMovingaverage);
    EXPECT_EQ(kal2->SizeTeachingSequence(), 12);
    EXPECT_EQ(WriteForm(*back, classes), WriteForm(form, classes));
}

/// An application form whose handlers the stored events name.
class TMainForm : public platform::TDataModule {
public:
    // Fills the table that maps the names in a form file to methods of this object. The entries
    // carry this, so the object must outlive the components whose events are bound to it.
    explicit TMainForm(TComponent* owner) : TDataModule(owner) {
        Handlers.Add("StepExecute", this, &TMainForm::StepExecute)
            .Add("Done", this, &TMainForm::Done)
            .Add("NextItem", this, &TMainForm::NextItem);
    }
    // The handlers only record their calls, for the test to look at afterwards. Done takes the
    // sender alone while the other two take a double as well, so both shapes of event are covered.
    void StepExecute(platform::TObject*, double percent) { Percents.push_back(percent); }
    void Done(platform::TObject*) { ++DoneCount; }
    void NextItem(platform::TObject*, double value) { Items.push_back(value); }
    static const platform::ClassInfo& Info() {
        static const platform::ClassInfo info = platform::ClassInfo::Of<TMainForm>("TMainForm");
        return info;
    }
    platform::HandlerTable Handlers;
    std::vector<double> Percents, Items;
    int DoneCount = 0;
};

// Takes one form through its whole life: events bound by name while reading, fired by real runs of
// both components, and written back under the same handler names.
TEST(FormRoundTripTest, EventsBindToTheFormsHandlersAndFire) {
    ClassRegistry classes = Registry();
    classes.Register(TMainForm::Info());
    const std::string text =
        "object Main: TMainForm\n"
        "  object Lpf: TLowPassFilter\n"
        "    Mode = mdNoneFiltering\n"
        "    BandWidth = 0.1\n"
        "    FrequencyResolution = 2\n"
        "    SuppressionDegree = edMedium\n"
        "    SubstractionNoiseDegree = edMedium\n"
        "    Overshoot = False\n"
        "    AfterExecute = Done\n"
        "    OnStepExecute = StepExecute\n"
        "  end\n"
        "  object Kal: TKalmanFiltering\n"
        "    FilterExponent = 1\n"
        "    Mode = mdRecursive\n"
        "    SizeTeachingSequence = 0\n"
        "    OnNextItem = NextItem\n"
        "  end\n"
        "end\n";
    TMainForm main(nullptr);
    // Reads into the existing object instead of creating a new root, so the handler table passed
    // in belongs to the very form being filled and its recorded calls can be inspected below.
    platform::ReadFormInto(main, text, "main.zfm", classes, {.handlers = &main.Handlers});
    auto* lpf = dynamic_cast<TLowPassFilter*>(main.FindComponent("Lpf"));
    auto* kal = dynamic_cast<TKalmanFiltering*>(main.FindComponent("Kal"));
    for (int i = 0; i < 64; ++i) lpf->AddInputDataItem(std::sin(i * 0.3));
    lpf->Execute();
    kal->AddInputDataItem(2.5);
    // Execute ran once and only AfterExecute is bound to Done, hence exactly one call. The number
    // of progress calls is left open, as long as there is at least one. The single item added to
    // the Kalman component arrives unchanged as 2.5.
    EXPECT_EQ(main.DoneCount, 1);
    EXPECT_FALSE(main.Percents.empty());
    EXPECT_EQ(main.Items, std::vector<double>{2.5});
    EXPECT_EQ(WriteForm(main, classes), text);  // the handler names are stored again
}

// Holds std::string rather than const char*, since most of the texts are built by OneComponent and
// a pointer into such a temporary would dangle.
struct BadCase {
    const char* title;
    std::string text;
    std::string what;
};

class BadComponentFormTest : public ::testing::TestWithParam<BadCase> {};

// The whole message is compared, file name and line included. FAIL is reached when the text is
// accepted; an exception of another type is not caught here and GoogleTest reports it as a
// failure.
TEST_P(BadComponentFormTest, NamesTheLineAndWhatWasExpected) {
    try {
        ReadForm(GetParam().text, "settings.zfm", Registry());
        FAIL();
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().what);
    }
}

const BadCase kBad[] = {
    {"sampleCount", OneComponent("TLowPassFilter", "SampleCount = 3"),
     "settings.zfm:3: property 'SampleCount' is read-only"},
    {"spectrumCount", OneComponent("TLowPassFilter", "SpectrumCount = 3"),
     "settings.zfm:3: property 'SpectrumCount' is read-only"},
    {"histogramCount", OneComponent("TLowPassFilter", "HistogramCount = 3"),
     "settings.zfm:3: property 'HistogramCount' is read-only"},
    {"hostHarmonicCount", OneComponent("TLowPassFilter", "HostHarmonicCount = 3"),
     "settings.zfm:3: property 'HostHarmonicCount' is read-only"},
    {"otherUnitsMode", OneComponent("TLowPassFilter", "Mode = mdRecursive"),
     "settings.zfm:3: property 'Mode' expects one of mdNoneFiltering, mdLowPassFilter, mdSubtractionNoise, "
     "found mdRecursive (a symbol)"},
    {"bandAsString", OneComponent("TLowPassFilter", "BandWidth = '0.1'"),
     "settings.zfm:3: property 'BandWidth' expects a number, found '0.1' (a string)"},
    {"resolutionAsNumber", OneComponent("TLowPassFilter", "FrequencyResolution = 2.0"),
     "settings.zfm:3: property 'FrequencyResolution' expects an integer from -2147483648 to 2147483647, "
     "found 2.0 (a number)"},
    {"exponentBeyond32Bits", OneComponent("TKalmanFiltering", "FilterExponent = 4294967296"),
     "settings.zfm:3: property 'FilterExponent' expects an integer from -2147483648 to 2147483647, found "
     "4294967296 (an integer)"},
    {"overshootYes", OneComponent("TLowPassFilter", "Overshoot = Yes"),
     "settings.zfm:3: property 'Overshoot' expects True or False, found Yes (a symbol)"},
    {"unknownProperty", OneComponent("TKalmanFiltering", "ItemCount = 3"),
     "settings.zfm:3: TKalmanFiltering has no property 'ItemCount'"},
    {"eventWithoutHandlers", OneComponent("TKalmanFiltering", "OnNextItem = Show"),
     "settings.zfm:3: event 'OnNextItem' names the handler 'Show', but this form has no handlers"},
    {"unknownClass", "object Settings: TDataModule\n  object F: TLowPassFiltre\n  end\nend\n",
     "settings.zfm:2: unknown class 'TLowPassFiltre'"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadComponentFormTest, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace zembrol
