#include <gtest/gtest.h>

#include "platform/Application.hpp"
#include "platform/Component.hpp"
#include "platform/Events.hpp"

namespace zembrol::platform {
namespace {

struct Tracked : TComponent {
    Tracked(TComponent* owner, std::vector<std::string>* log, std::string name) : TComponent(owner), log(log) {
        SetName(std::move(name));
    }
    ~Tracked() override { log->push_back(Name()); }
    std::vector<std::string>* log;
};

TEST(ComponentTest, OwnerDestroysItsComponentsNewestFirst) {
    std::vector<std::string> log;
    {
        TComponent form(nullptr);
        new Tracked(&form, &log, "A");
        auto* b = new Tracked(&form, &log, "B");
        new Tracked(b, &log, "B1");
        EXPECT_EQ(form.ComponentCount(), 2);
        EXPECT_EQ(form.FindComponent("B"), b);
        EXPECT_EQ(form.Components(2), nullptr);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"B", "B1", "A"}));
}

TEST(ComponentTest, DeletingAChildUnlinksIt) {
    std::vector<std::string> log;
    TComponent form(nullptr);
    auto* a = new Tracked(&form, &log, "A");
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

TEST(EventTest, UnassignedIsSkippedAndBoundMethodGetsSender) {
    TEvent<double> event;
    EXPECT_FALSE(event.Assigned());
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

}  // namespace
}  // namespace zembrol::platform
