#include "app/VerificationJob.h"

#include "verify/Verifier.h"

namespace Norvik::veloris::app {

VerificationJob::VerificationJob(wxEvtHandler& receiver) : link_(std::make_shared<Link>()) {
    link_->receiver = &receiver;
}

VerificationJob::~VerificationJob() {
    {
        const std::lock_guard<std::mutex> guard(link_->lock);
        link_->receiver = nullptr;
    }
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
}

void VerificationJob::reapFinished() {
    std::erase_if(workers_, [](Worker& worker) {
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
        {
            const std::lock_guard<std::mutex> guard(link->lock);
            // The job (and the window it belongs to) is still there: the
            // call runs on the GUI thread, where only a current check counts.
            if (link->receiver != nullptr)
                link->receiver->CallAfter([this, link, generation, done = std::move(done),
                                           report = std::move(report)]() mutable {
                    // Withdrawn on the GUI thread when the job went.
                    if (link->receiver == nullptr || generation != generation_) return;
                    pending_ = false;
                    done(std::move(report));
                });
        }
        *finished = true;
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

}  // namespace Norvik::veloris::app
