#pragma once
/// The application object. Long stages of the filters call ProcessMessages about twenty times each
/// so that a user interface stays alive and can cancel them; without a user interface it does nothing.
/// A host (GUI backend, command-line tool, test) installs what it needs through the hooks.
#include <functional>
#include <string>
#include <utility>

namespace zembrol::platform {

class TApplication {
public:
    using MessageHook = std::function<void()>;
    using HelpHandler = std::function<bool(const std::string& helpFile, int context)>;

    /// Handles pending user-interface messages, then returns. Runs the installed hook; no-op without.
    void ProcessMessages() {
        if (FProcessMessages) FProcessMessages();
    }
    /// Installs the hook run by ProcessMessages and returns the previous one (restore it when done).
    MessageHook SetProcessMessagesHook(MessageHook hook) {
        std::swap(hook, FProcessMessages);
        return hook;
    }

    const std::string& HelpFile() const { return FHelpFile; }
    void SetHelpFile(std::string file) { FHelpFile = std::move(file); }
    /// Shows help context `context` of HelpFile through the host's handler; false when none is set
    /// or the handler could not show it.
    bool HelpContext(int context) { return FHelpHandler ? FHelpHandler(FHelpFile, context) : false; }
    HelpHandler SetHelpHandler(HelpHandler handler) {
        std::swap(handler, FHelpHandler);
        return handler;
    }

private:
    MessageHook FProcessMessages;
    HelpHandler FHelpHandler;
    std::string FHelpFile;
};

/// The one application object of the process.
TApplication& Application();

/// Installs a ProcessMessages hook for its own lifetime and then puts back the one it replaced, also
/// when the code in between throws. Scopes nest; destroy them in the reverse order of creation, as
/// scopes do.
///
///     const ScopedMessageHook hook([&] { if (cancelled()) filter->BreakExecute(); });
///     filter->Execute();
class ScopedMessageHook {
public:
    explicit ScopedMessageHook(TApplication::MessageHook hook)
        : FPrevious(Application().SetProcessMessagesHook(std::move(hook))) {}
    ~ScopedMessageHook() { Application().SetProcessMessagesHook(std::move(FPrevious)); }
    ScopedMessageHook(const ScopedMessageHook&) = delete;
    ScopedMessageHook& operator=(const ScopedMessageHook&) = delete;

private:
    TApplication::MessageHook FPrevious;
};

}  // namespace zembrol::platform
