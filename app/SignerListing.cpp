#include "app/SignerListing.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "cms/VelorisClientSigner.h"
#include "infra/LogStream.h"

namespace Norvik::veloris::app {

namespace {

SignerList readCard(const std::vector<std::string>& moduleCandidates, bool qualified) {
    SignerList list;
    cms::VelorisClientSigner signer(0, qualified, {}, moduleCandidates);
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots)) return list;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const slCertificate certificate = signer.GetCertificate(static_cast<int>(i));
        list.entries.push_back(cms::signerListEntry(certificate));
        list.names.push_back(certificate.commonName());
    }
    return list;
}

}  // namespace

SignerList listSigners(std::vector<std::string> moduleCandidates, bool qualified, std::chrono::milliseconds limit,
                       const std::function<void()>& keepAlive) {
    // The promise lives with the job, so an abandoned job can still finish
    // (or never finish) without touching anything of the caller's.
    auto promise = std::make_shared<std::promise<SignerList>>();
    std::future<SignerList> result = promise->get_future();
    std::thread job([promise, candidates = std::move(moduleCandidates), qualified] {
        try {
            promise->set_value(readCard(candidates, qualified));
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
