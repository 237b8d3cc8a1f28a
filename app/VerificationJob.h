#pragma once
// The verification of the open document, off the GUI thread, so that the
// window stays usable while a large document is digested or revocation
// services are asked. The job works on copies (the file's path, the
// settings, the CA files) and hands its report back through the toolkit's
// event queue; the window never waits for it.
//
// Lifetimes: the receiver is the window, reached through a GuiLink
// (BackgroundWait.h) that the job withdraws when it goes (the window's
// destructor): a report posted after that is dropped, and one queued but
// not yet delivered finds the link withdrawn and does nothing. A newer check supersedes an older one: the
// older report is dropped on arrival. The destructor waits for the threads
// still running (an offline check takes what reading the file takes; an
// online one is bounded by the HTTP client's timeouts).

#include <wx/event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "verify/SignatureReport.h"
#include "verify/SignatureValidation.h"

namespace Norvik::veloris::app {

class GuiLink;

class VerificationJob {
public:
    using Done = std::function<void(verify::FileReport)>;

    // GUI thread. receiver: the window whose event queue gets the reports.
    explicit VerificationJob(wxEvtHandler& receiver);
    ~VerificationJob();
    VerificationJob(const VerificationJob&) = delete;
    VerificationJob& operator=(const VerificationJob&) = delete;

    // GUI thread: verifies the file, trusting the CA files; done runs on the
    // GUI thread with the report, unless a later start() came first.
    void start(std::string path, verify::ValidationSettings settings, std::vector<std::string> caFiles, Done done);
    // GUI thread: drops the report of the check still running.
    void cancel();
    // Whether a check was started whose report has not arrived yet.
    bool running() const { return pending_; }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reapFinished();

    std::shared_ptr<GuiLink> link_;
    std::vector<Worker> workers_;
    std::uint64_t generation_ = 0;  // of the check whose report is wanted
    bool pending_ = false;
};

}  // namespace Norvik::veloris::app
