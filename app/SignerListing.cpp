#include "app/SignerListing.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "infra/LogStream.h"
#include "signing/SigningObserver.h"
#include "signing/SigningRun.h"

namespace Norvik::veloris::app {

namespace {

SignerList readCard(const Settings& settings, const std::optional<std::string>& module, bool qualified) {
    signing::SigningObserver silent;
    signing::SigningRun run(settings, nullptr, silent);
    const signing::SigningOutcome outcome =
        run.listSigners(qualified ? signing::SignatureKind::qualified : signing::SignatureKind::advanced, module);
    SignerList list;
    if (!outcome.ok()) return list;
    list.entries = outcome.signers;
    list.names = outcome.signerNames;
    return list;
}

}  // namespace

SignerList listSigners(const Settings& settings, std::optional<std::string> module, bool qualified,
                       std::chrono::milliseconds limit, const std::function<void()>& keepAlive) {
    // The promise lives with the job, so an abandoned job can still finish
    // (or never finish) without touching anything of the caller's.
    auto promise = std::make_shared<std::promise<SignerList>>();
    std::future<SignerList> result = promise->get_future();
    std::thread job([promise, settings, module = std::move(module), qualified] {
        try {
            promise->set_value(readCard(settings, module, qualified));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    job.detach();

    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline) {
            logError("velorisPdf: The card did not answer in time. Signer list left empty");
            SignerList none;
            none.timedOut = true;
            return none;
        }
        if (keepAlive) keepAlive();
    }
    try {
        return result.get();
    } catch (const std::exception& e) {
        logError("velorisPdf: Could not read the card: ", e.what());
        return {};
    }
}

std::chrono::milliseconds cardReadLimit() {
    if (const char* text = std::getenv("VELORIS_CARD_TIMEOUT_MS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) return std::chrono::milliseconds(value);
    }
    return std::chrono::seconds(60);
}

}  // namespace Norvik::veloris::app
