/*
 * Turns SIGTERM into a GUI-thread callback: the handler only sets an atomic flag, a 200 ms timer
 * polls it, and the flag is cleared only when the callback returns true.
 */
#include "app/TerminationSignal.h"

#include <atomic>

namespace {

std::atomic<bool> terminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

extern "C" void onTerminationSignal(int) { terminationRequested = true; }

constexpr int kLookMs = 200;

}  // namespace

TerminationSignal::TerminationSignal(std::function<bool()> onRequest) : onRequest_(std::move(onRequest)) {
    // Reset so that a flag left set by an earlier object does not fire at once.
    terminationRequested = false;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &previous_);
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!terminationRequested) return;
        if (onRequest_()) terminationRequested = false;
    });
    timer_.Start(kLookMs);
}

TerminationSignal::~TerminationSignal() {
    timer_.Stop();
    sigaction(SIGTERM, &previous_, nullptr);
}
