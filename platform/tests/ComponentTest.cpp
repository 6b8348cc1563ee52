/*
 * Checks how components own one another, the rules for identifiers and case-blind comparison,
 * events, and the hooks of the application object. Components that log their names while dying
 * make the order of destruction visible, and counters or receivers show which handler ran. The
 * application object is shared, so the tests put back the hooks and the help handler they set.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.hpp"
#include "platform/Component.hpp"
#include "platform/Events.hpp"

namespace zembrol::platform {
namespace {

// Writes its name to the log on destruction; the log is held by plain pointer and must outlive the
// component.
struct Tracked : TComponent {
    Tracked(TComponent* owner, std::vector<std::string>* log, std::string name)
        : TComponent(owner), log(log) {
        SetName(std::move(name));
    }
    ~Tracked() override { log->push_back(Name()); }
    std::vector<std::string>* log;
};

TEST(ComponentTest, OwnerDestroysItsComponentsNewestFirst) {
    // Declared outside the block, because the components write to it when the form leaves scope.
    std::vector<std::string> log;
    {
        TComponent form(nullptr);
        new Tracked(&form, &log, "A");
        auto* b = new Tracked(&form, &log, "B");
        new Tracked(b, &log, "B1");
        EXPECT_EQ(form.ComponentCount(), 2);
        EXPECT_EQ(form.FindComponent("B"), b);
        // B1 belongs to B, so the form has the indexes 0 and 1, and 2 gives null.
        EXPECT_EQ(form.Components(2), nullptr);
    }
    // B is newer than A and goes first. Its own destructor body logs before the base part destroys
    // B1, hence B ahead of B1.
    EXPECT_EQ(log, (std::vector<std::string>{"B", "B1", "A"}));
}

TEST(ComponentTest, DeletingAChildUnlinksIt) {
    std::vector<std::string> log;
    TComponent form(nullptr);
    auto* a = new Tracked(&form, &log, "A");
    // Were the link to remain, the form would delete the component again at the end of the test.
    delete a;
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_EQ(form.FindComponent("A"), nullptr);
}

TEST(ComponentTest, ValidIdentifiers) {
    EXPECT_TRUE(IsValidIdent("LowPassFilter1"));
    EXPECT_TRUE(IsValidIdent("_x"));
    EXPECT_FALSE(IsValidIdent(""));
    EXPECT_FALSE(IsValidIdent("1abc"));
    EXPECT_FALSE(IsValidIdent("a-b"));
}

struct Receiver {
    void Handle(TObject* sender, double value) { seen.emplace_back(sender, value); }
    std::vector<std::pair<TObject*, double>> seen;
};

TEST(ComponentTest, SameTextIgnoresTheCaseOfAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // '[' and '{' differ by 0x20, just as 'A' and 'a' do, so a comparison that merely ignores that
    // bit would fail here.
    const Case cases[] = {
        {"LowPassFilter1", "LOWPASSFILTER1", true},
        {"k1", "K1", true},
        {"", "", true},
        {"ab", "abc", false},
        {"a_1", "A_1", true},
        {"[", "{", false},                // 0x5B, 0x7B
        {"\xC3\xA9", "\xC3\x89", false},  // é and É: other bytes compare as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(EventTest, UnassignedIsSkippedAndBoundMethodGetsSender) {
    TEvent<double> event;
    EXPECT_FALSE(event.Assigned());
    // Calling an event without a handler must not crash, so callers need no check of their own.
    event(nullptr, 1.0);  // no effect
    Receiver r;
    TComponent c(nullptr);
    event = TEvent<double>(&r, &Receiver::Handle, "Handle");
    ASSERT_TRUE(event.Assigned());
    EXPECT_EQ(event.HandlerName(), "Handle");
    event(&c, 2.5);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].first, &c);
    EXPECT_EQ(r.seen[0].second, 2.5);
}

TEST(ApplicationTest, ProcessMessagesRunsTheHookAndHelpGoesToTheHandler) {
    int calls = 0;
    // Setting a hook returns the one it replaces. Once that is back, the second ProcessMessages no
    // longer counts, which leaves calls at 1.
    auto previous = Application().SetProcessMessagesHook([&] { ++calls; });
    Application().ProcessMessages();
    Application().SetProcessMessagesHook(previous);
    Application().ProcessMessages();
    EXPECT_EQ(calls, 1);

    EXPECT_FALSE(Application().HelpContext(40));
    std::pair<std::string, int> asked;
    auto old = Application().SetHelpHandler([&](const std::string& f, int c) {
        asked = {f, c};
        return true;
    });
    Application().SetHelpFile("LowPassFilterHelp.hlp");
    EXPECT_TRUE(Application().HelpContext(40));
    EXPECT_EQ(asked, (std::pair<std::string, int>{"LowPassFilterHelp.hlp", 40}));
    Application().SetHelpHandler(old);
}

// Of four rounds, the first reaches inner, the second outer again, the third throws without
// logging, and the fourth shows that unwinding put outer back.
TEST(ApplicationTest, AScopedHookIsPutBackOnEveryWayOutAndScopesNest) {
    std::vector<std::string> calls;
    const ScopedMessageHook outer([&] { calls.push_back("outer"); });
    {
        const ScopedMessageHook inner([&] { calls.push_back("inner"); });
        Application().ProcessMessages();
    }
    Application().ProcessMessages();
    EXPECT_THROW(
        {
            const ScopedMessageHook throwing([] { throw std::runtime_error("cancelled"); });
            Application().ProcessMessages();
        },
        std::runtime_error);
    Application().ProcessMessages();
    EXPECT_EQ(calls, (std::vector<std::string>{"inner", "outer", "outer"}));
}

}  // namespace
}  // namespace zembrol::platform
