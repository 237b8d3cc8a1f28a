/*
 * Builds the modal details window for one signature report: a 32-pixel verdict icon beside the
 * text groups that SignatureTexts produces, with three buttons below. The constructor copies the
 * report into report_, so showCertificate can later build a second modal dialog from the same
 * report's certificate groups. The signed-version button does not show anything itself: it ends
 * the modal loop with kShowSignedVersion, and the caller acts after ShowModal returns. Close and
 * Esc both end it with wxID_CLOSE.
 */
#include "app/SignatureDetailsDialog.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/SignatureTexts.h"
#include "app/VerdictIcon.h"
#include "app/Translate.h"

using namespace Norvik::veloris;

namespace {

// The report's fields and the SignatureTexts sentences are UTF-8 std::strings with umlauts, so
// they are decoded as UTF-8 and not by the locale's charset.
wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

constexpr int kSmall = 6;
constexpr int kLarge = 12;
// Every detail line is wrapped at 520 pixels, so that a long subject or sentence cannot widen the
// dialog.
constexpr int kWrap = 520;

// Groups under bold headings, 12 pixels apart, their lines 6 apart.
void addGroups(wxWindow* parent, wxSizer* into, const std::vector<app::DetailGroup>& groups) {
    bool first = true;
    for (const app::DetailGroup& group : groups) {
        auto* heading = new wxStaticText(parent, wxID_ANY, wide(group.heading));
        heading->SetFont(heading->GetFont().Bold());
        // The first heading gets no top border. Each later heading gets 12 pixels above it, which
        // separates the groups.
        into->Add(heading, 0, first ? 0 : wxTOP, kLarge);
        for (const std::string& line : group.lines) {
            auto* text = new wxStaticText(parent, wxID_ANY, wide(line));
            text->Wrap(kWrap);
            // Each line is set 6 pixels below the one before it and indented 6 pixels under its
            // heading.
            into->Add(text, 0, wxTOP | wxLEFT, kSmall);
        }
        first = false;
    }
}

// A document timestamp is titled by a fixed word. A signature is titled by the signer's common
// name, or by its field name when the certificate has no common name. For example, an empty
// commonName with field "Signature1" gives "Signature1".
std::string titleName(const verify::SignatureReport& report) {
    if (report.kind == verify::EntryKind::DocumentTimestamp) return "Dokumentzeitstempel";
    return report.signer.commonName.empty() ? report.field : report.signer.commonName;
}

}  // namespace

SignatureDetailsDialog::SignatureDetailsDialog(wxWindow* parent, const verify::SignatureReport& report, int revisions)
    : wxDialog(parent, wxID_ANY, _("Signaturdetails – ") + wide(titleName(report)), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "signatureDetails"),
      report_(report) {
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, verdictIcon(app::verdictOf(report), 32)), 0, wxRIGHT, kLarge);
    auto* groups = new wxBoxSizer(wxVERTICAL);
    addGroups(this, groups, app::detailGroups(report, revisions));
    top->Add(groups, 1, wxEXPAND);
    body->Add(top, 1, wxEXPAND | wxALL, kLarge);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* certificate = new wxButton(this, wxID_ANY, _("&Zertifikat anzeigen\u00a0…"));
    certificate->SetName("certificateButton");
    // Without a subject there is no certificate to show, so the button is disabled.
    certificate->Enable(!report.signer.subject.empty());
    certificate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showCertificate(); });
    auto* version = new wxButton(this, kShowSignedVersion, _("Signierte &Version anzeigen\u00a0…"));
    version->SetName("signedVersionButton");
    // A signedLength of zero means there is no signed revision to show.
    version->Enable(report.signedLength > 0);
    // Ends the dialog with the custom id. The caller, not this dialog, then displays the signed
    // revision.
    version->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(kShowSignedVersion); });
    auto* close = new wxButton(this, wxID_CLOSE, _("&Schließen"));
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); });
    buttons->Add(certificate, 0, wxRIGHT, kSmall);
    buttons->Add(version, 0);
    buttons->AddStretchSpacer();
    buttons->Add(close, 0);
    body->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kLarge);
    // Close is the default and has the focus, so Enter closes the dialog. SetEscapeId below makes
    // Esc close it the same way.
    close->SetDefault();
    close->SetFocus();
    SetEscapeId(wxID_CLOSE);
    // The dialog's size is fitted to the wrapped content. wxRESIZE_BORDER still lets the user
    // enlarge it.
    SetSizerAndFit(body);
    CentreOnParent();
}

void SignatureDetailsDialog::showCertificate() {
    // The dialog lives on the stack, and ShowModal blocks until it closes. That is why the Close
    // handler can capture it by reference.
    wxDialog dialog(this, wxID_ANY, _("Zertifikat – ") + wide(titleName(report_)), wxDefaultPosition,
                    wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "certificateDetails");
    auto* body = new wxBoxSizer(wxVERTICAL);
    auto* groups = new wxBoxSizer(wxVERTICAL);
    addGroups(&dialog, groups, app::certificateGroups(report_));
    body->Add(groups, 1, wxEXPAND | wxALL, kLarge);
    auto* close = new wxButton(&dialog, wxID_CLOSE, _("&Schließen"));
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CLOSE); });
    body->Add(close, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kLarge);
    close->SetDefault();
    dialog.SetEscapeId(wxID_CLOSE);
    dialog.SetSizerAndFit(body);
    dialog.CentreOnParent();
    dialog.ShowModal();
}
