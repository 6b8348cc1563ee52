#include "Interrupt.hpp"

#include <signal.h>

#include <csignal>

namespace zembrol::cli {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
struct sigaction gPrevious {};

extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

}  // namespace

InterruptScope::InterruptScope() {
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked on an idle pipe must return so that the flag is seen.
    // SA_RESETHAND: the first Ctrl-C asks politely, a second one ends the process at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &gPrevious);
}

InterruptScope::~InterruptScope() {
    sigaction(SIGINT, &gPrevious, nullptr);
}

bool InterruptScope::Requested() {
    return gInterrupted != 0;
}

}  // namespace zembrol::cli
