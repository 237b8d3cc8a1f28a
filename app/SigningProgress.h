#pragma once
// Runs one signature off the GUI thread while the window keeps painting: a
// progress dialog says what is happening ("PDF wird umgewandelt …" with the
// pages done, "Dokument wird signiert …") and, while the card has not been
// asked yet, offers to cancel when the document is converted. While a reader
// with its own PIN pad waits, the dialog says "Bitte geben Sie die PIN am
// Kartenleser ein." instead.
//
// Threads: the job runs on a worker of its own with what it was handed
// (copies of the settings and the order, nothing of the window). It reports
// its steps and asks for the PIN by posting to the GUI thread
// (BackgroundWait.h); the PIN dialog and its answer stay on the GUI thread
// while the worker waits for the answer. The GUI thread's one way to the
// worker is the cancel flag, which the run reads where stopping leaves no
// trace. run() returns once the worker has ended.

#include <functional>
#include <memory>

#include "signing/PinEntry.h"
#include "signing/SigningOutcome.h"

class wxWindow;

namespace Norvik::veloris::signing {
class SigningObserver;
}

// What the signing thread does: the run with the prompt and observer given.
using SigningJob = std::function<Norvik::veloris::signing::SigningOutcome(
    std::shared_ptr<Norvik::PinPrompt>, Norvik::veloris::signing::SigningObserver&)>;

// One signature in the background; GUI thread.
class BackgroundSigning {
public:
    // parent: the window the dialogs belong to. converting: the document is
    // converted first, so the dialog offers to cancel.
    BackgroundSigning(wxWindow* parent, bool converting);
    ~BackgroundSigning();
    BackgroundSigning(const BackgroundSigning&) = delete;
    BackgroundSigning& operator=(const BackgroundSigning&) = delete;

    // Runs job on a thread of its own and returns its outcome once it has
    // ended; the GUI thread serves the toolkit's events meanwhile.
    Norvik::veloris::signing::SigningOutcome run(SigningJob job);

    // From a handler while run() waits (the window is asked to close): the
    // run stops where stopping leaves no trace (until the card is asked to
    // sign), an open PIN dialog is cancelled and no further one is shown.
    // Once the card has signed, the signed file is still written to the end.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

Norvik::veloris::signing::SigningOutcome runSigningInBackground(wxWindow* parent, bool converting, SigningJob job);

// Told the progress dialog whenever it changes (on each step of the run and
// each turn of its animation), on the GUI thread; the tests press its
// buttons through it. Empty by default.
void watchSigningProgress(std::function<void(wxWindow* progressDialog)> watcher);
