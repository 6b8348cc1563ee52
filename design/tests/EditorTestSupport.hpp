#pragma once
// Shared pieces of the editor tests: a designer that counts notifications, the headless backend
// installed for one test, a help handler that records its calls, and a sentinel that tells when the
// dialog that owns it has been released.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Application.hpp"
#include "platform/designintf/DesignIntf.hpp"
#include "platform/headless/HeadlessBackend.hpp"

namespace zembrol::design::testing {

struct CountingDesigner : platform::IFormDesigner {
    int modified = 0;
    void Modified() override { ++modified; }
};

/// Owned by a dialog: its destructor records that the dialog released its components.
class ReleaseSentinel : public platform::TComponent {
public:
    ReleaseSentinel(platform::TComponent* owner, bool& released) : TComponent(owner), FReleased(released) {}
    ~ReleaseSentinel() override { FReleased = true; }

private:
    bool& FReleased;
};

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FPreviousBackend = platform::SetFormBackend(&backend);
        FPreviousHelp = platform::Application().SetHelpHandler([this](const std::string& file, int context) {
            helpCalls.emplace_back(file, context);
            // The project ships a page for every context its dialogs open.
            EXPECT_TRUE(std::filesystem::exists(std::string(ZEMBROL_HELP_DIR) + "/" +
                                                platform::HelpPageName(file, context)));
            return true;
        });
        FPreviousHelpFile = platform::Application().HelpFile();
        form.SetName("Form1");
    }
    void TearDown() override {
        platform::SetFormBackend(FPreviousBackend);
        platform::Application().SetHelpHandler(std::move(FPreviousHelp));
        platform::Application().SetHelpFile(FPreviousHelpFile);
    }

    platform::THeadlessBackend backend;
    CountingDesigner designer;
    platform::TComponent form{nullptr};
    std::vector<std::pair<std::string, int>> helpCalls;

private:
    platform::TFormBackend* FPreviousBackend = nullptr;
    platform::TApplication::HelpHandler FPreviousHelp;
    std::string FPreviousHelpFile;
};

}  // namespace zembrol::design::testing
