#pragma once
// How the GUI thread waits for a worker thread without blocking, and how the
// worker hands its results back.
//
// The worker never touches a window. It posts calls into the toolkit's event
// queue through a GuiLink; they run on the GUI thread, in order. The GUI
// thread meanwhile runs a nested event loop (as a modal dialog does) in
// BackgroundWait::run, so the windows paint and the posted calls arrive; a
// posted call (or any handler) ends the wait with end(), or the time limit
// does. Nothing polls.
//
// Lifetimes: the receiver of a GuiLink is the wait. The wait withdraws it
// before it goes; a post after that is dropped, and calls queued but not yet
// run are deleted with the wait (the toolkit drops a handler's pending
// events when the handler is destroyed). So a posted call runs only while
// the wait lives and may hold the addresses of the wait and of what lives as
// long as it; a worker that ends late (a card call that returns after the
// wait gave up on it) reaches nothing that is gone.

#include <wx/event.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class wxGUIEventLoop;

namespace Norvik::veloris::app {

// The worker's way to the GUI thread; shared between the two.
class GuiLink {
public:
    explicit GuiLink(wxEvtHandler& receiver) : receiver_(&receiver) {}
    GuiLink(const GuiLink&) = delete;
    GuiLink& operator=(const GuiLink&) = delete;

    // Any thread: queues call to run on the GUI thread. False (and nothing
    // queued) once the receiver was withdrawn.
    bool post(std::function<void()> call);
    // Whether the receiver was withdrawn: nobody waits for the worker any more.
    bool withdrawn() const;
    // GUI thread, before the receiver goes.
    void withdraw();

private:
    mutable std::mutex lock_;
    wxEvtHandler* receiver_;
};

// One wait of the GUI thread for background work; runs once.
class BackgroundWait : public wxEvtHandler {
public:
    BackgroundWait();
    ~BackgroundWait() override;
    BackgroundWait(const BackgroundWait&) = delete;
    BackgroundWait& operator=(const BackgroundWait&) = delete;

    // For the worker: posts to this wait.
    const std::shared_ptr<GuiLink>& link() const { return link_; }

    // Serves the toolkit's events until end() is called (by a posted call or
    // a handler), or until the limit passes; false when the limit ended it.
    // Returns at once when end() came first.
    bool run(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // GUI thread: ends the wait.
    void end();
    bool ended() const { return ended_; }

private:
    std::shared_ptr<GuiLink> link_;
    wxTimer deadline_;
    wxGUIEventLoop* loop_ = nullptr;
    bool ended_ = false;
    bool timedOut_ = false;
};

}  // namespace Norvik::veloris::app
