#pragma once
// SIGTERM (logout, kill) turned into a request on the GUI thread. The signal
// handler only raises a flag (nothing else is safe inside a signal handler);
// a timer on the GUI thread looks at it five times a second and calls the
// handler there, where closing windows is allowed. The timer fires in every
// event loop, a modal dialog's (the PIN dialog's) included, so the handler
// must be fit for that: the main window refuses to go while a signature is
// in flight and closes once it has ended. The handler returns false to keep
// the request for the next look (the main loop has not started yet).

#include <wx/timer.h>

#include <csignal>
#include <functional>

class TerminationSignal {
public:
    // Installs the SIGTERM action; GUI thread, one object at a time.
    explicit TerminationSignal(std::function<bool()> onRequest);
    // The previous SIGTERM action back.
    ~TerminationSignal();
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    std::function<bool()> onRequest_;
    struct sigaction previous_ {};
    wxTimer timer_;
};
