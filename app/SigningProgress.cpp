#include "app/SigningProgress.h"

#include <wx/progdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "app/BackgroundWait.h"
#include "app/PinDialog.h"
#include "app/Translate.h"
#include "infra/LogStream.h"
#include "signing/SigningObserver.h"

using namespace Norvik;
using namespace Norvik::veloris::signing;
using Norvik::veloris::app::BackgroundWait;
using Norvik::veloris::app::GuiLink;

namespace {

// The run's steps in their order; cancelling counts until the card is asked.
enum class Phase { reading, converting, preparing, card, writing };

// What the worker and the GUI thread share (each holds it): the cancel
// flag, and the answer to a PIN request the worker waits for.
struct Mailbox {
    std::atomic<bool> cancel{false};

    std::mutex lock;
    std::condition_variable answered;
    bool hasAnswer = false;
    std::optional<SecurePin> answer;
    bool abandoned = false;  // nobody will answer any more: a request gets "cancelled"
};

std::function<void(wxWindow*)>& progressWatcher() {
    static std::function<void(wxWindow*)> watcher;
    return watcher;
}

constexpr int kAnimationMs = 100;

}  // namespace

// The GUI side of one signature; its members are touched on the GUI thread only.
struct BackgroundSigning::State {
    State(wxWindow* parent, bool converting) : parent(parent), converting(converting) {}

    wxWindow* parent;
    bool converting;
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    BackgroundWait wait;
    wxProgressDialog* progress = nullptr;
    WindowPinPrompt* pinPrompt = nullptr;  // while a PIN request is being answered
    std::optional<SigningOutcome> outcome;
    bool stopping = false;

    Phase phase = Phase::reading;
    int page = 0;
    int pages = 0;
    bool pinPad = false;  // the reader waits for the PIN typed on its pad
    bool refreshing = false;

    wxString text() const {
        if (pinPad) return _("Bitte geben Sie die PIN am Kartenleser ein.");
        if (phase == Phase::converting)
            return wxString::Format(_("PDF wird umgewandelt \u2026 (Seite %d von %d)"), page, pages);
        return _("Dokument wird signiert \u2026");
    }

    // The dialog shows the current step (and its animation moves on). The
    // dialog's update serves waiting events, a posted step among them: that
    // one shows with the next turn.
    void refresh() {
        if (!progress || refreshing) return;
        refreshing = true;
        const bool goOn = phase == Phase::converting && pages > 0
                              ? progress->Update(std::min(99, 100 * page / std::max(1, pages)), text())
                              : progress->Pulse(text());
        // A press of "Abbrechen" was taken by onCancel; the dialog goes on
        // showing progress until the run has stopped.
        if (!goOn) progress->Resume();
        refreshing = false;
        if (progressWatcher()) progressWatcher()(progress);
    }

    void onCancel() {
        if (phase < Phase::card) mailbox->cancel = true;
    }

    void showStep(Phase step, int pageDone, int pageCount) {
        phase = step;
        page = pageDone;
        pages = pageCount;
        refresh();
    }

    void showPinPad(bool waiting) {
        pinPad = waiting;
        refresh();
    }

    void answerPin(const PinRequest& request, bool lockedNotice) {
        std::optional<SecurePin> pin;
        if (!stopping) {
            WindowPinPrompt prompt(progress ? static_cast<wxWindow*>(progress) : parent);
            pinPrompt = &prompt;
            if (lockedNotice)
                prompt.pinLocked(request);
            else
                pin = prompt.askPin(request);
            pinPrompt = nullptr;
            if (stopping) pin.reset();  // the window closes: the PIN typed meanwhile is not used
        }
        {
            std::lock_guard<std::mutex> guard(mailbox->lock);
            mailbox->answer = std::move(pin);
            mailbox->hasAnswer = true;
        }
        mailbox->answered.notify_one();
    }

    void stop() {
        stopping = true;
        mailbox->cancel = true;
        if (pinPrompt) pinPrompt->cancelOpenDialog();
    }

    // Whatever happens to run(): the worker is not left waiting for an answer.
    void abandon() {
        mailbox->cancel = true;
        {
            std::lock_guard<std::mutex> guard(mailbox->lock);
            mailbox->abandoned = true;
        }
        mailbox->answered.notify_one();
    }
};

namespace {

using State = BackgroundSigning::State;

// The worker's observer: each step goes to the GUI thread by post.
class PostingObserver : public SigningObserver {
public:
    PostingObserver(std::shared_ptr<GuiLink> link, std::shared_ptr<Mailbox> mailbox, State* gui)
        : link_(std::move(link)), mailbox_(std::move(mailbox)), gui_(gui) {}

    void convertingPage(int page, int pages) override { step(Phase::converting, page, pages); }
    void preparing() override { step(Phase::preparing); }
    void waitingForCard() override { step(Phase::card); }
    void writingFile() override { step(Phase::writing); }
    bool cancelRequested() override { return mailbox_->cancel; }

private:
    void step(Phase phase, int page = 0, int pages = 0) {
        link_->post([gui = gui_, phase, page, pages] { gui->showStep(phase, page, pages); });
    }

    std::shared_ptr<GuiLink> link_;
    std::shared_ptr<Mailbox> mailbox_;
    State* gui_;
};

// The worker's PIN entry: hands each request to the GUI thread and waits
// for its answer.
class PostingPinPrompt : public PinPrompt {
public:
    PostingPinPrompt(std::shared_ptr<GuiLink> link, std::shared_ptr<Mailbox> mailbox, State* gui)
        : link_(std::move(link)), mailbox_(std::move(mailbox)), gui_(gui) {}

    std::optional<SecurePin> askPin(const PinRequest& request) override { return handOver(request, false); }
    void pinLocked(const PinRequest& request) override { handOver(request, true); }
    void pinPadWaiting(const PinRequest&) override {
        link_->post([gui = gui_] { gui->showPinPad(true); });
    }
    void pinPadDone() override {
        link_->post([gui = gui_] { gui->showPinPad(false); });
    }

private:
    std::optional<SecurePin> handOver(const PinRequest& request, bool lockedNotice) {
        {
            std::lock_guard<std::mutex> guard(mailbox_->lock);
            mailbox_->hasAnswer = false;
            mailbox_->answer.reset();
        }
        if (!link_->post([gui = gui_, request, lockedNotice] { gui->answerPin(request, lockedNotice); }))
            return std::nullopt;
        std::unique_lock<std::mutex> guard(mailbox_->lock);
        mailbox_->answered.wait(guard, [this] { return mailbox_->hasAnswer || mailbox_->abandoned; });
        if (!mailbox_->hasAnswer) return std::nullopt;
        std::optional<SecurePin> pin = std::move(mailbox_->answer);
        mailbox_->answer.reset();
        return pin;
    }

    std::shared_ptr<GuiLink> link_;
    std::shared_ptr<Mailbox> mailbox_;
    State* gui_;
};

}  // namespace

BackgroundSigning::BackgroundSigning(wxWindow* parent, bool converting)
    : state_(std::make_unique<State>(parent, converting)) {}

BackgroundSigning::~BackgroundSigning() = default;

void BackgroundSigning::stop() { state_->stop(); }

SigningOutcome BackgroundSigning::run(SigningJob job) {
    State& state = *state_;
    // Modal for the application: no second signature, no other command,
    // but the windows paint.
    int style = wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH;
    if (state.converting) style |= wxPD_CAN_ABORT;
    wxProgressDialog progress("Veloris PDF", state.text(), 100, state.parent, style);
    progress.Bind(
        wxEVT_BUTTON,
        [&state](wxCommandEvent& event) {
            state.onCancel();
            event.Skip();  // the dialog's own handling too
        },
        wxID_CANCEL);
    state.progress = &progress;
    // Only moves the dialog's bar while a step takes long; the run's steps
    // arrive as posted calls.
    wxTimer animation;
    animation.Bind(wxEVT_TIMER, [&state](wxTimerEvent&) { state.refresh(); });
    animation.Start(kAnimationMs);
    state.refresh();

    std::thread worker([job = std::move(job), link = state.wait.link(), mailbox = state.mailbox, gui = &state] {
        PostingObserver observer(link, mailbox, gui);
        auto prompt = std::make_shared<PostingPinPrompt>(link, mailbox, gui);
        SigningOutcome outcome;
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
        link->post([gui, outcome] {
            gui->outcome = outcome;
            gui->wait.end();
        });
    });
    struct JoinOnExit {
        std::thread& worker;
        State& state;
        ~JoinOnExit() {
            state.abandon();
            worker.join();
        }
    } joinOnExit{worker, state};

    state.wait.run();
    animation.Stop();
    state.progress = nullptr;
    if (!state.outcome) {
        SigningOutcome unfinished;
        unfinished.kind = OutcomeKind::cancelled;
        return unfinished;
    }
    return *state.outcome;
}

SigningOutcome runSigningInBackground(wxWindow* parent, bool converting, SigningJob job) {
    return BackgroundSigning(parent, converting).run(std::move(job));
}

void watchSigningProgress(std::function<void(wxWindow*)> watcher) { progressWatcher() = std::move(watcher); }
