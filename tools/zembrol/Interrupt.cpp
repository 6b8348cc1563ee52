#include "tools/zembrol/Interrupt.hpp"

#include <signal.h>

#include <atomic>

#include "platform/Application.hpp"

namespace zembrol::cli {

namespace {

// The number of the first signal of the scope, 0 before any. An atomic, not a volatile
// sig_atomic_t: the handler may run on any thread of the process (the filter's workers too).
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};
platform::TApplication::CancelHook gPreviousCancel;

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    gSignal.compare_exchange_strong(none, signal);
}

void Install(struct sigaction* previousInt, struct sigaction* previousTerm) {
    gSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // A handler holds the other signal back on its thread; the first one recorded is kept.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // No SA_RESTART: a read blocked on an idle pipe must return so that the flag is seen. No
    // SA_RESETHAND either: a second signal must not kill the process halfway through a line.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, previousInt);
    sigaction(SIGTERM, &action, previousTerm);
    // The filter's long stages ask between their yields too: a signal stops them within a few
    // milliseconds of their work, whatever the size of the run.
    gPreviousCancel = platform::Application().SetCancelHook([] { return InterruptScope::Requested(); });
}

}  // namespace

InterruptScope::InterruptScope() {
    Install(&gPreviousInt, &gPreviousTerm);
}

void InterruptScope::InstallForProcess() {
    Install(nullptr, nullptr);
}

InterruptScope::~InterruptScope() {
    platform::Application().SetCancelHook(std::move(gPreviousCancel));
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    sigaction(SIGINT, &gPreviousInt, nullptr);
}

bool InterruptScope::Requested() {
    return gSignal.load(std::memory_order_relaxed) != 0;
}

int InterruptScope::ExitStatus() {
    return gSignal.load() == SIGTERM ? 128 + SIGTERM : kExitInterrupted;
}

}  // namespace zembrol::cli
