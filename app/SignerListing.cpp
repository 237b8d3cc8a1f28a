#include "app/SignerListing.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "app/BackgroundWait.h"
#include "app/ToolkitLanguage.h"
#include "infra/CardWaitLimit.h"
#include "infra/LogStream.h"
#include "signing/OutcomeText.h"
#include "signing/SigningObserver.h"
#include "signing/SigningRun.h"

namespace Norvik::veloris::app {

namespace {

// Static and trivially destroyed: a job that ends while the process exits
// may still count itself out.
std::atomic<int> jobsRunning{0};

SignerList readCard(const Settings& settings, const std::optional<std::string>& module, bool qualified,
                    signing::Language language) {
    signing::SigningObserver silent;
    signing::SigningRun run(settings, nullptr, silent);
    const signing::SigningOutcome outcome =
        run.listSigners(qualified ? signing::SignatureKind::qualified : signing::SignatureKind::advanced, module);
    SignerList list;
    if (!outcome.ok()) {
        // The reason alone, without the error box's heading lines.
        list.problem = signing::outcomeText(outcome, language);
        list.problem.erase(0, list.problem.rfind('\n') + 1);
        return list;
    }
    list.entries = outcome.signers;
    list.names = outcome.signerNames;
    return list;
}

}  // namespace

SignerList SignerListing::run(const Settings& settings, std::optional<std::string> module, bool qualified,
                              std::chrono::milliseconds limit) {
    std::optional<SignerList> result;
    BackgroundWait wait;  // after result: the posted call below may write it while the wait lives
    wait_ = &wait;
    struct Forget {
        BackgroundWait*& wait;
        ~Forget() { wait = nullptr; }
    } forget{wait_};

    // Asked here: the window's language belongs to the GUI thread.
    const signing::Language language = textLanguage();
    ++jobsRunning;
    // The job owns what it uses (copies of the settings and the module, its
    // run, the link); it never touches this frame's objects except through a
    // posted call.
    std::thread job([link = wait.link(), settings, module = std::move(module), qualified, language,
                     result = &result, wait = &wait] {
        std::optional<SignerList> list;
        try {
            list = readCard(settings, module, qualified, language);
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

SignerList listSigners(const Settings& settings, std::optional<std::string> module, bool qualified,
                       std::chrono::milliseconds limit) {
    return SignerListing().run(settings, std::move(module), qualified, limit);
}

int cardReadsRunning() { return jobsRunning; }

std::chrono::milliseconds cardReadLimit() { return cardWaitLimit(); }

}  // namespace Norvik::veloris::app
