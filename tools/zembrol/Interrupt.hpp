#pragma once
/// Ctrl-C during a long run. While an InterruptScope lives, SIGINT only sets a flag (the one thing
/// a signal handler may safely do); the spectral filter sees it from inside its yield, where the
/// command line's ProcessMessages hook turns it into BreakExecute, and a reader blocked on input
/// returns (read(2) is not restarted). A second Ctrl-C kills the process as usual, in case the
/// work does not look at the flag soon. Outside a scope, Ctrl-C has its default effect.
namespace zembrol::cli {

class InterruptScope {
public:
    InterruptScope();   // installs the flag-setting handler and clears the flag
    ~InterruptScope();  // restores the previous handler
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    /// True once SIGINT has arrived while this scope was active.
    static bool Requested();
};

/// Exit status of a run stopped by Ctrl-C, as a shell reports one killed by SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace zembrol::cli
