#include "app/SigningProgress.h"

#include <wx/progdlg.h>
#include <wx/utils.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/PinDialog.h"
#include "infra/LogStream.h"
#include "signing/SigningObserver.h"

using namespace Norvik;
using namespace Norvik::veloris::signing;

namespace {

enum class Phase { reading, converting, signing };

// The state both threads share; the signing thread writes progress and PIN
// requests, the GUI thread answers and sets the cancel flag.
struct SharedState {
    std::atomic<Phase> phase{Phase::reading};
    std::atomic<int> page{0};
    std::atomic<int> pages{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<bool> pinPad{false};  // the reader waits for the PIN typed on its pad

    std::mutex lock;
    std::condition_variable answered;
    const PinRequest* pinRequest = nullptr;  // set by the signing thread while it waits
    bool lockedNotice = false;               // the request is a "PIN locked" notice
    bool hasAnswer = false;
    std::optional<SecurePin> answer;
};

class ProgressObserver : public SigningObserver {
public:
    explicit ProgressObserver(SharedState& state) : state_(state) {}
    void convertingPage(int page, int pages) override {
        state_.pages = pages;
        state_.page = page;
        state_.phase = Phase::converting;
    }
    void preparing() override { state_.phase = Phase::signing; }
    bool cancelRequested() override { return state_.cancel; }

private:
    SharedState& state_;
};

// Hands each request to the GUI thread and waits for its answer.
class HandOverPinPrompt : public PinPrompt {
public:
    explicit HandOverPinPrompt(SharedState& state) : state_(state) {}

    std::optional<SecurePin> askPin(const PinRequest& request) override { return handOver(request, false); }
    void pinLocked(const PinRequest& request) override { handOver(request, true); }
    void pinPadWaiting(const PinRequest&) override { state_.pinPad = true; }
    void pinPadDone() override { state_.pinPad = false; }

private:
    std::optional<SecurePin> handOver(const PinRequest& request, bool locked) {
        std::unique_lock<std::mutex> guard(state_.lock);
        state_.pinRequest = &request;
        state_.lockedNotice = locked;
        state_.hasAnswer = false;
        state_.answered.wait(guard, [this] { return state_.hasAnswer; });
        state_.pinRequest = nullptr;
        std::optional<SecurePin> pin = std::move(state_.answer);
        state_.answer.reset();
        return pin;
    }

    SharedState& state_;
};

// Answers a waiting PIN request on the GUI thread, if there is one.
void answerPinRequest(SharedState& state, wxWindow* parent) {
    std::unique_lock<std::mutex> guard(state.lock);
    if (!state.pinRequest || state.hasAnswer) return;
    const PinRequest request = *state.pinRequest;
    const bool locked = state.lockedNotice;
    guard.unlock();  // the dialog may take long; the signing thread waits anyway
    WindowPinPrompt prompt(parent);
    std::optional<SecurePin> pin;
    if (locked)
        prompt.pinLocked(request);
    else
        pin = prompt.askPin(request);
    guard.lock();
    state.answer = std::move(pin);
    state.hasAnswer = true;
    state.answered.notify_one();
}

std::function<void(wxWindow*)>& progressWatcher() {
    static std::function<void(wxWindow*)> watcher;
    return watcher;
}

wxString progressText(const SharedState& state) {
    if (state.pinPad) return wxString::FromUTF8("Bitte geben Sie die PIN am Kartenleser ein.");
    if (state.phase == Phase::converting)
        return wxString::Format(wxString::FromUTF8("PDF wird umgewandelt \u2026 (Seite %d von %d)"),
                                static_cast<int>(state.page), static_cast<int>(state.pages));
    return wxString::FromUTF8("Dokument wird signiert \u2026");
}

}  // namespace

void watchSigningProgress(std::function<void(wxWindow*)> watcher) { progressWatcher() = std::move(watcher); }

SigningOutcome runSigningInBackground(wxWindow* parent, bool converting, const SigningJob& job) {
    SharedState state;
    ProgressObserver observer(state);
    auto prompt = std::make_shared<HandOverPinPrompt>(state);
    SigningOutcome outcome;
    std::thread worker([&] {
        // Nothing may leave the thread; a failure counts as a failed
        // preparation (nothing was written: the output is only committed at
        // the end of a run).
        try {
            outcome = job(prompt, observer);
        } catch (const std::exception& e) {
            logError("velorisPdf: unexpected failure while signing: ", e.what());
            outcome.kind = OutcomeKind::preparationFailed;
        } catch (...) {
            logError("velorisPdf: unexpected failure while signing");
            outcome.kind = OutcomeKind::preparationFailed;
        }
        state.done = true;
    });

    {
        // Modal for the application: no second signature, no other command,
        // but the windows paint.
        int style = wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH;
        if (converting) style |= wxPD_CAN_ABORT;
        wxProgressDialog progress("Veloris PDF", progressText(state), 100, parent, style);
        while (!state.done) {
            answerPinRequest(state, &progress);
            if (progressWatcher()) progressWatcher()(&progress);
            const bool converts = state.phase == Phase::converting && state.pages > 0;
            bool goOn = true;
            if (converts)
                goOn = progress.Update(std::min(99, 100 * state.page / std::max(1, static_cast<int>(state.pages))),
                                       progressText(state));
            else
                goOn = progress.Pulse(progressText(state));
            // Cancelling counts only while the document is converted; later
            // the card may already be signing.
            if (!goOn) {
                if (state.phase != Phase::signing) state.cancel = true;
                progress.Resume();
            }
            wxMilliSleep(20);
        }
    }
    worker.join();
    return outcome;
}
