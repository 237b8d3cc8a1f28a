#include "app/SignerListing.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "app/BackgroundWait.h"
#include "cms/VelorisClientSigner.h"
#include "infra/LogStream.h"
#include "token/CardWaitLimit.h"

namespace Norvik::veloris::app {

namespace {

// Static and trivially destroyed: a job that ends while the process exits
// may still count itself out.
std::atomic<int> jobsRunning{0};

SignerList readCard(const std::vector<std::string>& moduleCandidates, bool qualified, const GuiLink& link) {
    SignerList list;
    cms::VelorisClientSigner signer(0, qualified, {}, moduleCandidates);
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots)) return list;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Nobody waits for an abandoned read: it stops asking the card.
        if (link.withdrawn()) return {};
        const slCertificate certificate = signer.GetCertificate(static_cast<int>(i));
        list.entries.push_back(cms::signerListEntry(certificate));
        list.names.push_back(certificate.commonName());
    }
    return list;
}

}  // namespace

SignerList SignerListing::run(std::vector<std::string> moduleCandidates, bool qualified,
                              std::chrono::milliseconds limit) {
    std::optional<SignerList> result;
    BackgroundWait wait;  // after result: the posted call below may write it while the wait lives
    wait_ = &wait;
    struct Forget {
        BackgroundWait*& wait;
        ~Forget() { wait = nullptr; }
    } forget{wait_};

    ++jobsRunning;
    // The job owns what it uses (the candidates, its signer, the link); it
    // never touches this frame's objects except through a posted call.
    std::thread job([link = wait.link(), candidates = std::move(moduleCandidates), qualified, result = &result,
                     wait = &wait] {
        std::optional<SignerList> list;
        try {
            list = readCard(candidates, qualified, *link);
        } catch (const std::exception& e) {
            logError("velorisPdf: Could not read the card: ", e.what());
        }
        // Done with the card (its signer is gone): counted out before the
        // list is handed over, so the waiter never sees its own read running.
        --jobsRunning;
        link->post([result, wait, list = std::move(list)] {
            *result = list.value_or(SignerList{});
            wait->end();
        });
    });
    job.detach();

    if (!wait.run(limit)) {
        logError("velorisPdf: The card did not answer in time. Signer list left empty");
        SignerList none;
        none.timedOut = true;
        return none;
    }
    if (!result) logMessage("velorisPdf: Card read abandoned: the window closes");
    return result.value_or(SignerList{});
}

void SignerListing::stop() {
    if (wait_ != nullptr) wait_->end();
}

SignerList listSigners(std::vector<std::string> moduleCandidates, bool qualified, std::chrono::milliseconds limit) {
    return SignerListing().run(std::move(moduleCandidates), qualified, limit);
}

int cardReadsRunning() { return jobsRunning; }

std::chrono::milliseconds cardReadLimit() { return cardWaitLimit(); }

}  // namespace Norvik::veloris::app
