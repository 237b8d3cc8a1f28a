#pragma once
// "Signaturdetails – <Name>": the groups "Ergebnis", "Änderungen am
// Dokument", "Signiert von", "Zeit" and "Signatur" under bold headings;
// "Zertifikat anzeigen …" and "Signierte Version anzeigen …" on the left,
// "Schließen" on the right (the default; Esc closes too). Modal; the caller
// destroys it after ShowModal, which returns kShowSignedVersion when the
// signed version was asked for.

#include <wx/dialog.h>

#include "verify/SignatureReport.h"

class SignatureDetailsDialog : public wxDialog {
public:
    static constexpr int kShowSignedVersion = wxID_HIGHEST + 41;

    SignatureDetailsDialog(wxWindow* parent, const Norvik::veloris::verify::SignatureReport& report, int revisions);

    // "Zertifikat anzeigen …": the signer's chain, one group per certificate.
    void showCertificate();

private:
    Norvik::veloris::verify::SignatureReport report_;
};
