/*
 * Checks the property tables through which components are read and written by name, and the
 * registry that finds and creates classes by name. A ClassInfo is looked up with Find, and the
 * PropertyInfo it returns converts between a component's getter or setter and a FormValue. Check
 * reports a refusal as text, while Set throws the same text and otherwise calls the setter. Event
 * properties also need a HandlerTable to turn a handler name into a callable. The registry tests
 * then cover creation, lookup by instance and clashes between tables.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/ClassRegistry.hpp"
#include "platform/Properties.hpp"
#include "platform/tests/TestClasses.hpp"

namespace zembrol::platform {
namespace {

using testing::TAbstractThing;
using testing::THostForm;
using testing::TPanel;
using testing::TWidget;

// Keeps the table's own order, which the test below compares.
std::vector<std::string> Names(const ClassInfo& info) {
    std::vector<std::string> names;
    for (const PropertyInfo& p : info.Properties()) names.push_back(p.Name());
    return names;
}

// Inherited entries come first: Name leads the list for TWidget, and Tag, added by TPanel, comes
// last in its table. Expected gives the phrase that refusal messages are built from, so its
// wording also shows up in kRefused.
TEST(PropertiesTest, TablesListNameThenTheClassThenTheDerivedClass) {
    EXPECT_EQ(Names(TWidget::Info()),
              (std::vector<std::string>{"Name", "Size", "Ratio", "Visible", "Shape", "Caption", "Items",
                                        "Count", "OnClick", "OnStep"}));
    EXPECT_EQ(Names(TPanel::Info()).back(), "Tag");
    const ClassInfo& info = TWidget::Info();
    EXPECT_EQ(info.Find("Name")->Type(), PropertyType::String);
    EXPECT_EQ(info.Find("Size")->Type(), PropertyType::Integer);
    EXPECT_EQ(info.Find("Ratio")->Type(), PropertyType::Double);
    EXPECT_EQ(info.Find("Visible")->Type(), PropertyType::Boolean);
    EXPECT_EQ(info.Find("Shape")->Type(), PropertyType::Enumeration);
    EXPECT_EQ(info.Find("Items")->Type(), PropertyType::Strings);
    EXPECT_EQ(info.Find("OnStep")->Type(), PropertyType::Event);
    EXPECT_TRUE(info.Find("Count")->IsReadOnly());
    EXPECT_FALSE(info.Find("Size")->IsReadOnly());
    EXPECT_EQ(info.Find("Missing"), nullptr);
    EXPECT_EQ(info.Find("Shape")->Expected(), "one of shCircle, shSquare, shTriangle");
    EXPECT_EQ(info.Find("Size")->Expected(), "an integer from -2147483648 to 2147483647");
}

TEST(PropertiesTest, GetGivesTheStoredForm) {
    TWidget w(nullptr);
    w.SetName("W");
    w.SetItems({"a", "b"});
    const ClassInfo& info = TWidget::Info();
    EXPECT_EQ(info.Find("Name")->Get(w), FormValue(std::string("W")));
    EXPECT_EQ(info.Find("Size")->Get(w), FormValue(std::int64_t{10}));
    EXPECT_EQ(info.Find("Ratio")->Get(w), FormValue(0.5));
    EXPECT_EQ(info.Find("Visible")->Get(w), FormValue(FormSymbol{"True"}));
    EXPECT_EQ(info.Find("Shape")->Get(w), FormValue(FormSymbol{"shSquare"}));
    EXPECT_EQ(info.Find("Items")->Get(w), FormValue(FormList{{"a", "b"}}));
    // Count follows the two items set above; it has no value of its own to store.
    EXPECT_EQ(info.Find("Count")->Get(w), FormValue(std::int64_t{2}));
    // An event with no handler gives the empty symbol, not a missing value.
    EXPECT_EQ(info.Find("OnClick")->Get(w), FormValue(FormSymbol{""}));
    w.SetOnClick([](TObject*) {});  // set in code, without a name: nothing to store
    EXPECT_EQ(info.Find("OnClick")->Get(w), FormValue(FormSymbol{""}));
    // No member name belongs to 7, so Get falls back to the plain integer instead of failing.
    w.SetShape(static_cast<testing::TShape>(7));  // only a cast makes this
    EXPECT_EQ(info.Find("Shape")->Get(w), FormValue(std::int64_t{7}));
}

// Set passes the converted value to the component's setter, which may adjust it: a Size of 1000
// ends up as 100, and a Ratio of -3 or NaN as 0.0. Reading the property back therefore need not
// give the value that was set, while 0.25 passes unchanged.
TEST(PropertiesTest, SetGoesThroughTheSetter) {
    TWidget w(nullptr);
    const ClassInfo& info = TWidget::Info();
    info.Find("Size")->Set(w, std::int64_t{1000});
    EXPECT_EQ(w.Size(), 100);
    info.Find("Ratio")->Set(w, std::int64_t{-3});  // an integer is a number too
    EXPECT_EQ(w.Ratio(), 0.0);
    info.Find("Ratio")->Set(w, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(w.Ratio(), 0.0);
    info.Find("Ratio")->Set(w, 0.25);
    EXPECT_EQ(w.Ratio(), 0.25);
    info.Find("Visible")->Set(w, FormSymbol{"False"});
    EXPECT_FALSE(w.Visible());
    info.Find("Shape")->Set(w, FormSymbol{"shTriangle"});
    EXPECT_EQ(w.Shape(), testing::shTriangle);
    info.Find("Caption")->Set(w, std::string("Привет"));
    EXPECT_EQ(w.Caption(), "Привет");
    info.Find("Name")->Set(w, std::string("W2"));
    EXPECT_EQ(w.Name(), "W2");
}

// A name is looked up in the table given to Set, and its signature must match the event: OnClick
// passes the sender, OnStep the sender and a double. The form is declared before the widget and so
// destroyed after it, which keeps the form alive as long as the events that change its fields.
TEST(PropertiesTest, EventsBindThroughTheHandlerTable) {
    THostForm form(nullptr);
    TWidget w(nullptr);
    const ClassInfo& info = TWidget::Info();
    info.Find("OnClick")->Set(w, FormSymbol{"ApplyClick"}, &form.Handlers);
    info.Find("OnStep")->Set(w, FormSymbol{"ShowProgress"}, &form.Handlers);
    w.OnClick()(&w);
    w.OnStep()(&w, 42.0);
    EXPECT_EQ(form.Clicks, 1);
    EXPECT_EQ(form.LastPercent, 42.0);
    // Unlike a handler set in code, one bound by name keeps that name, so it can be stored again.
    EXPECT_EQ(info.Find("OnClick")->Get(w), FormValue(FormSymbol{"ApplyClick"}));
    // The empty symbol clears the event and needs no handler table.
    info.Find("OnClick")->Set(w, FormSymbol{""});
    EXPECT_FALSE(w.OnClick().Assigned());
    // Find takes the argument types after the sender, so asking for ShowProgress without the
    // double gives null, though the name is in the table.
    EXPECT_EQ(form.Handlers.Find<>("ShowProgress"), nullptr);  // another signature
    EXPECT_NE(form.Handlers.Find<double>("ShowProgress"), nullptr);
}

struct RefusedCase {
    const char* title;
    const char* property;
    FormValue value;
    // Chooses between the host form's table and none, since a missing table and an unknown name
    // give different messages.
    bool withHandlers;
    std::string message;
};

class RefusedValueTest : public ::testing::TestWithParam<RefusedCase> {};

// Check needs no component, so a value can be tested before anything is changed; Set must then
// refuse it in the same words.
TEST_P(RefusedValueTest, ChecksAndSetAgreeOnTheMessage) {
    const RefusedCase& c = GetParam();
    THostForm form(nullptr);
    TWidget w(nullptr);
    const PropertyInfo& p = *TWidget::Info().Find(c.property);
    const HandlerTable* handlers = c.withHandlers ? &form.Handlers : nullptr;
    EXPECT_EQ(p.Check(c.value, handlers), c.message);
    try {
        p.Set(w, c.value, handlers);
        FAIL();
    } catch (const EPropertyError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A refused Set must leave the component as it was: 10 is the Size a new widget starts with,
    // and its OnClick starts unassigned.
    EXPECT_EQ(w.Size(), 10);
    EXPECT_FALSE(w.OnClick().Assigned());
}

// 1 << 31 is 2147483648, one more than an int holds, and is computed in 64 bits so that it does
// not overflow first. A long value is cut to 60 characters, here the opening quote and 59 letters,
// before the dots. A byte that is not UTF-8 is shown by number, as in 'a'#255, so the message
// stays readable text. The empty symbol prints as nothing, hence the two blanks after found.
const RefusedCase kRefused[] = {
    {"intFromNumber", "Size", 1.5, false,
     "property 'Size' expects an integer from -2147483648 to 2147483647, found 1.5 (a number)"},
    {"intTooLarge", "Size", std::int64_t{1} << 31, false,
     "property 'Size' expects an integer from -2147483648 to 2147483647, found 2147483648 (an integer)"},
    {"numberFromString", "Ratio", std::string("0.5"), false,
     "property 'Ratio' expects a number, found '0.5' (a string)"},
    {"boolLowerCase", "Visible", FormSymbol{"true"}, false,
     "property 'Visible' expects True or False, found true (a symbol)"},
    {"boolFromInt", "Visible", std::int64_t{1}, false,
     "property 'Visible' expects True or False, found 1 (an integer)"},
    {"unknownMember", "Shape", FormSymbol{"shOval"}, false,
     "property 'Shape' expects one of shCircle, shSquare, shTriangle, found shOval (a symbol)"},
    {"memberByNumber", "Shape", std::int64_t{1}, false,
     "property 'Shape' expects one of shCircle, shSquare, shTriangle, found 1 (an integer)"},
    {"stringFromSymbol", "Caption", FormSymbol{"Hello"}, false,
     "property 'Caption' expects a string, found Hello (a symbol)"},
    {"listFromString", "Items", std::string("a"), false,
     "property 'Items' expects a string list, found 'a' (a string)"},
    {"longValueShortened", "Size", std::string(100, 'x'), false,
     "property 'Size' expects an integer from -2147483648 to 2147483647, found '" + std::string(59, 'x') +
         "... (a string)"},
    {"emptySymbol", "Size", FormSymbol{""}, false,
     "property 'Size' expects an integer from -2147483648 to 2147483647, found  (a symbol)"},
    {"notUtf8", "Size", std::string("a\xFF"), false,
     "property 'Size' expects an integer from -2147483648 to 2147483647, found 'a'#255 (a string)"},
    {"readOnly", "Count", std::int64_t{1}, false, "property 'Count' is read-only"},
    {"eventFromString", "OnClick", std::string("ApplyClick"), true,
     "property 'OnClick' expects a handler name, found 'ApplyClick' (a string)"},
    {"noHandlers", "OnClick", FormSymbol{"ApplyClick"}, false,
     "event 'OnClick' names the handler 'ApplyClick', but this form has no handlers"},
    {"unknownHandler", "OnClick", FormSymbol{"CancelClick"}, true,
     "unknown handler 'CancelClick' for the event 'OnClick'"},
    {"handlerOfOtherType", "OnClick", FormSymbol{"ShowProgress"}, true,
     "the handler 'ShowProgress' does not fit the event 'OnClick'"},
};
// The titles name the tests, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedValueTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.title); });

// The accessors check the component's class at run time, because Get and Set take any component. A
// derived object passes, so TWidget's table works on a TPanel, but a plain TWidget is not an
// instance of TPanel.
TEST(PropertiesTest, AccessorsRefuseAComponentOfAnotherClass) {
    TComponent plain(nullptr);
    EXPECT_THROW(TWidget::Info().Find("Size")->Get(plain), std::invalid_argument);
    EXPECT_THROW(TWidget::Info().Find("Size")->Set(plain, std::int64_t{1}), std::invalid_argument);
    TPanel panel(nullptr);  // a derived class is one
    TWidget::Info().Find("Size")->Set(panel, std::int64_t{5});
    EXPECT_EQ(panel.Size(), 5);
    EXPECT_TRUE(TWidget::Info().IsInstance(panel));
    EXPECT_FALSE(TPanel::Info().IsInstance(TWidget(nullptr)));
}

// Both mistakes are caught while the table is being built, at the Property call, not when a form
// is read. An enumeration property needs its member names, as there would otherwise be no symbols
// to read or write.
TEST(PropertiesTest, ATableNamesEachPropertyOnce) {
    EXPECT_THROW(ClassInfo::Of<TWidget>("TTwice")
                     .Property("Size", &TWidget::Size, &TWidget::SetSize)
                     .Property("Size", &TWidget::Size, &TWidget::SetSize),
                 std::logic_error);
    EXPECT_THROW(ClassInfo::Of<TWidget>("TNoNames").Property("Shape", &TWidget::Shape, &TWidget::SetShape),
                 std::logic_error);
}

TEST(ClassRegistryTest, CreatesByNameAndFindsByClass) {
    ClassRegistry classes = testing::TestClasses();
    TComponent form(nullptr);
    TComponent* c = classes.Create("TPanel", &form);
    ASSERT_NE(dynamic_cast<TPanel*>(c), nullptr);
    EXPECT_EQ(c->Owner(), &form);
    // Comparing addresses shows that the registry refers to the class's own table and does not
    // copy it.
    EXPECT_EQ(classes.ClassOf(*c), &TPanel::Info());
    EXPECT_EQ(classes.ClassOf(form), &ComponentInfo());
    // An unknown name and an abstract class both give null, and neither leaves anything behind in
    // the owner: the count below is still 1, the panel. Names are case-sensitive, so twidget is
    // not found.
    EXPECT_EQ(classes.Create("TNothing", &form), nullptr);
    EXPECT_EQ(classes.Create("TAbstractThing", &form), nullptr);
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(classes.Find("TWidget"), &TWidget::Info());
    EXPECT_EQ(classes.Find("twidget"), nullptr);
}

// The pairing of name and class must be unique both ways: a second class may not take a used name,
// and a registered class may not get a second name. Registering the very same table again is
// harmless. The tables are static because the registry keeps referring to tables it accepts, which
// must therefore outlive it.
TEST(ClassRegistryTest, RefusesTwoClassesOfOneName) {
    ClassRegistry classes = testing::TestClasses();
    EXPECT_NO_THROW(classes.Register(TWidget::Info()));  // the same table again
    static const ClassInfo impostor = ClassInfo::Of<TAbstractThing>("TWidget");
    EXPECT_THROW(classes.Register(impostor), std::logic_error);
    static const ClassInfo alias = ClassInfo::Of<TWidget>("TWidget2");
    EXPECT_THROW(classes.Register(alias), std::logic_error);
}

}  // namespace
}  // namespace zembrol::platform
