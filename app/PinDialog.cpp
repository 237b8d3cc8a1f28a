/*
 * Asks the user for a card PIN in a modal dialog and returns it as a SecurePin, blanking the typed
 * text in the field and in the temporary copies on the way. pinQuestion builds the prompt from the
 * request's purpose, token label and notice. WindowPinPrompt shows a PinDialog, keeps a pointer to
 * it while it is modal so cancelOpenDialog can end it, then takes the PIN out of it. takePin
 * belongs after the modal loop, since it empties the field.
 */
#include "app/PinDialog.h"
#include "app/Translate.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

using namespace Norvik;

namespace {

wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

wxString pinQuestion(const PinRequest& request) {
    // Without a token label the prompt names a generic card.
    const wxString label = request.tokenLabel.empty() ? wxString(_("Chipkarte")) : wide(request.tokenLabel);
    wxString text = request.purpose == PinPurpose::SignatureKey
                        ? wxString::Format(_("Bitte bestätigen Sie die Signatur mit der PIN der "
                                                              "Karte \u201E%s\u201C."),
                                           label)
                        : wxString::Format(_("Bitte geben Sie die PIN der Karte \u201E%s\u201C ein."),
                                           label);
    // A notice, such as remaining tries, follows the question after a blank line.
    if (!request.notice.empty()) text += "\n\n" + wide(request.notice);
    return text;
}

PinDialog::PinDialog(wxWindow* parent, const PinRequest& request)
    : wxDialog(parent, wxID_ANY, _("PIN-Eingabe"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "pinDialog") {
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* question = new wxStaticText(this, wxID_ANY, pinQuestion(request));
    question->SetName("pinQuestion");
    question->Wrap(360);
    box->Add(question, 0, wxALL, 10);
    pinField_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(240, -1),
                               wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    pinField_->SetName("pinField");
    box->Add(pinField_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    box->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetLabel("OK");
    if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel(_("Abbrechen"));
    // Enter in the field confirms like the OK button.
    pinField_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    SetSizerAndFit(box);
    CentreOnParent();
    pinField_->SetFocus();
}

SecurePin PinDialog::takePin() {
    SecurePin pin;
    wxString typed = pinField_->GetValue();
    pinField_->SetValue(wxEmptyString);
    {
        const wxScopedCharBuffer utf8 = typed.utf8_str();
        // When assign refuses the text, the pin is cleared, so the caller gets an empty pin.
        if (!pin.assign(std::string_view(utf8.data(), utf8.length()))) pin.clear();
        // The UTF-8 copy is zeroed before the buffer is freed at the end of this block.
        std::fill_n(const_cast<char*>(utf8.data()), utf8.length(), '\0');
    }
    // The copy in the wide string: overwritten in place before it goes.
    for (wxString::iterator it = typed.begin(); it != typed.end(); ++it) *it = '\0';
    return pin;
}

std::optional<SecurePin> WindowPinPrompt::askPin(const PinRequest& request) {
    PinDialog dialog(parent_, request);
    // Set only for the span of ShowModal and reset before the stack dialog goes away.
    openDialog_ = &dialog;
    const int answer = dialog.ShowModal();
    openDialog_ = nullptr;
    // Taken even on cancel, so the field is emptied either way; only OK returns the pin.
    SecurePin pin = dialog.takePin();
    if (answer != wxID_OK) return std::nullopt;
    return pin;
}

void WindowPinPrompt::cancelOpenDialog() {
    // EndModal is called only while the modal loop still runs.
    if (openDialog_ != nullptr && openDialog_->IsModal()) openDialog_->EndModal(wxID_CANCEL);
}

void WindowPinPrompt::pinLocked(const PinRequest& request) {
    wxMessageDialog box(parent_, wide(request.notice), _("Error"), wxOK | wxICON_ERROR);
    box.ShowModal();
}
