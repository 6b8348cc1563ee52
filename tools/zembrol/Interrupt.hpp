#pragma once
/// Ctrl-C (SIGINT) and SIGTERM during a run. main installs the handlers once for the rest of the
/// process (InstallForProcess); tests of a unit may hold an InterruptScope instead. While they are
/// installed, either signal, however often it arrives, only
/// sets a flag (the one thing a signal handler may safely do), and the work looks at the flag where
/// it can stop cleanly: the spectral filter inside its yield, where the command line's
/// ProcessMessages hook turns it into BreakExecute; the readers before they wait for input (a wait
/// under way ends: read(2) is not restarted); the writers after each whole line. A line of output is
/// therefore never cut, whatever the number of signals. SIGQUIT (Ctrl-\) still ends the process at
/// once. Outside a scope, both signals have their default effect.
namespace zembrol::cli {

class InterruptScope {
public:
    InterruptScope();   // installs the flag-setting handler and clears the flag
    ~InterruptScope();  // restores the previous handlers
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    /// Installs the handlers for good, clearing the flag: a signal that comes while the process
    /// ends (static destructors, a sanitizer's report at exit) must not kill it with its status.
    static void InstallForProcess();

    /// True once SIGINT or SIGTERM has arrived while the handlers were installed.
    static bool Requested();
    /// The status to exit with after a stop: 128 + the first signal's number, as a shell reports a
    /// process that signal killed (130 for SIGINT, 143 for SIGTERM).
    static int ExitStatus();
};

/// Exit status of a run stopped by Ctrl-C, as a shell reports one killed by SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace zembrol::cli
