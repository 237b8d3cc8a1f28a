#pragma once
// Runs one signature off the GUI thread while the window keeps painting: a
// progress dialog says what is happening ("PDF wird umgewandelt …" with the
// pages done, "Dokument wird signiert …") and, while the document is
// converted, offers to cancel. The PIN dialog and its answer stay on the GUI
// thread: the signing thread hands the request over and waits for it. While
// a reader with its own PIN pad waits, the dialog says "Bitte geben Sie die
// PIN am Kartenleser ein." instead; it is not modal, so the window paints.
//
// The run's own log lines come from the signing thread; the GUI thread logs
// nothing while it waits (the log builder is not shared between threads).

#include <functional>

#include "signing/PinEntry.h"
#include "signing/SigningOutcome.h"

class wxWindow;

namespace Norvik::veloris::signing {
class SigningObserver;
}

// What the signing thread does: the run with the prompt and observer given.
using SigningJob = std::function<Norvik::veloris::signing::SigningOutcome(
    std::shared_ptr<Norvik::PinPrompt>, Norvik::veloris::signing::SigningObserver&)>;

// Runs job on its own thread and returns its outcome once it has ended. The
// PIN is asked by a PinDialog on parent. converting: the document is
// converted first, so the dialog offers to cancel.
Norvik::veloris::signing::SigningOutcome runSigningInBackground(wxWindow* parent, bool converting,
                                                                const SigningJob& job);

// Told the progress dialog on each turn of the wait, on the GUI thread; the
// tests press its buttons through it. Empty by default.
void watchSigningProgress(std::function<void(wxWindow* progressDialog)> watcher);
