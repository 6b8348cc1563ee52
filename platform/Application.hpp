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
    using CancelHook = std::function<bool()>;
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

    /// Whether the host wants the running stage to stop now. Asked by the long stages between their
    /// report points, every few milliseconds of their work, on the thread that runs them (any
    /// thread: a batch runs several): for a host that learns of a cancel request outside the
    /// user-interface messages, such as a signal's flag or an interpreter's pending interrupt.
    /// Unlike ProcessMessages it is no yield: it must not run the user interface, and no report
    /// comes with it. False without a hook.
    bool CancelRequested() { return FCancelRequested && FCancelRequested(); }
    /// Installs the hook run by CancelRequested and returns the previous one (restore it when done).
    CancelHook SetCancelHook(CancelHook hook) {
        std::swap(hook, FCancelRequested);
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
    CancelHook FCancelRequested;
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

/// The same for the hook of CancelRequested.
class ScopedCancelHook {
public:
    explicit ScopedCancelHook(TApplication::CancelHook hook)
        : FPrevious(Application().SetCancelHook(std::move(hook))) {}
    ~ScopedCancelHook() { Application().SetCancelHook(std::move(FPrevious)); }
    ScopedCancelHook(const ScopedCancelHook&) = delete;
    ScopedCancelHook& operator=(const ScopedCancelHook&) = delete;

private:
    TApplication::CancelHook FPrevious;
};

}  // namespace zembrol::platform
