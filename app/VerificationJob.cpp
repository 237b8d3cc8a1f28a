/*
 * Runs each verification on its own std::thread and posts the report to the GUI thread through a
 * shared GuiLink. A generation counter marks the wanted check, so cancel() and each new start()
 * make earlier reports drop on arrival. Finished threads are joined on the next start(), the rest
 * in the destructor.
 */
#include "app/VerificationJob.h"

#include "app/BackgroundWait.h"
#include "verify/Verifier.h"

namespace Norvik::veloris::app {

VerificationJob::VerificationJob(wxEvtHandler& receiver) : link_(std::make_shared<GuiLink>(receiver)) {}

VerificationJob::~VerificationJob() {
    // Withdrawn before joining, so reports already queued do nothing once the job is gone.
    link_->withdraw();
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
}

void VerificationJob::reapFinished() {
    std::erase_if(workers_, [](Worker& worker) {
        // Only threads that have set their flag are joined here, so start() never blocks on a
        // check still running.
        if (!*worker.finished) return false;
        worker.thread.join();
        return true;
    });
}

void VerificationJob::cancel() {
    ++generation_;
    pending_ = false;
}

void VerificationJob::start(std::string path, verify::ValidationSettings settings, std::vector<std::string> caFiles,
                            Done done) {
    reapFinished();
    const std::uint64_t generation = ++generation_;
    pending_ = true;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([link = link_, finished, path = std::move(path), settings, caFiles = std::move(caFiles),
                        done = std::move(done), generation, this]() mutable {
        verify::Verifier verifier(settings);
        for (const std::string& file : caFiles) verifier.trust(file);
        verify::FileReport report = verifier.verify(path);
        // The call runs on the GUI thread while the job (and the window it
        // belongs to) is there; only a current check counts.
        link->post([this, link, generation, done = std::move(done), report = std::move(report)]() mutable {
            if (link->withdrawn() || generation != generation_) return;
            pending_ = false;
            done(std::move(report));
        });
        *finished = true;
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

}  // namespace Norvik::veloris::app
