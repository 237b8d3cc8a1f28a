#pragma once
// The card's PIN asked in the window: a German password dialog naming the
// token and, when the card reports wrong entries, how many tries are left in
// words. The token layer asks while it logs in, on the signing worker; the
// request is handed to the GUI thread (SigningProgress.h), where this
// dialog is shown modally and its answer handed back.
//
// The entry is read once into a SecurePin and the text control is emptied
// right after; the PIN is never logged or kept in the dialog.

#include <wx/dialog.h>

#include <optional>

#include "signing/PinEntry.h"

class wxTextCtrl;

class PinDialog : public wxDialog {
public:
    PinDialog(wxWindow* parent, const Norvik::PinRequest& request);

    // The PIN typed (empty when none) taken out of the control, which is
    // left empty.
    Norvik::SecurePin takePin();

    wxTextCtrl* pinField() const { return pinField_; }

private:
    wxTextCtrl* pinField_ = nullptr;
};

// The question text of the dialog for the request (German).
wxString pinQuestion(const Norvik::PinRequest& request);

// GUI thread only (it shows dialogs).
class WindowPinPrompt : public Norvik::PinPrompt {
public:
    explicit WindowPinPrompt(wxWindow* parent) : parent_(parent) {}

    std::optional<Norvik::SecurePin> askPin(const Norvik::PinRequest& request) override;
    void pinLocked(const Norvik::PinRequest& request) override;

    // From a handler while askPin waits: the dialog ends as if "Abbrechen"
    // was pressed.
    void cancelOpenDialog();

private:
    wxWindow* parent_;
    PinDialog* openDialog_ = nullptr;
};
