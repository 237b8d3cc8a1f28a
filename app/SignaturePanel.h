#pragma once
// The panel "Signaturen" above the page preview, shown only while the open
// document has signatures: a sentence for the whole document (the worst
// verdict wins), then a row per signature in document order with its icon,
// signer, time, verdict word and level, and below it the revision it
// covers and its page. A click on a row opens it: the sentences of its
// verdict, the changes since, trust, revocation and time, with
// "Signaturdetails …" and "Signierte Version anzeigen". While the
// verification runs, the panel says "Die Signaturen werden geprüft …".
// The words are SignatureTexts'; this panel only lays them out.

#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <functional>
#include <optional>
#include <vector>

#include "verify/SignatureReport.h"

class wxBoxSizer;
class wxButton;
class wxStaticBitmap;
class wxStaticText;

class SignaturePanel : public wxPanel {
public:
    explicit SignaturePanel(wxWindow* parent);

    // The verification of a document with signatures runs.
    void showChecking();
    // Its report: rows for its signatures; hidden when it has none.
    void showReport(const Norvik::veloris::verify::FileReport& report);
    // No document, or one without signatures: hidden.
    void clear();

    // Opens row index (closing any other); -1 closes all.
    void expand(int index);
    int expanded() const { return expanded_; }

    // The preview shows the revision a signature covers (its number), or
    // the document as it is (none).
    void showingRevision(std::optional<int> revision);

    const Norvik::veloris::verify::FileReport& report() const { return report_; }
    bool checking() const { return checking_; }
    // The document's sentence as shown.
    wxString sentence() const;

    // Told by the rows: a row was clicked, its details or its signed
    // version asked for; the document as it is asked for again.
    std::function<void(int)> rowSelected;
    std::function<void(int)> detailsRequested;
    std::function<void(int)> signedVersionRequested;
    std::function<void()> currentVersionRequested;
    // "Langzeitprüfbar machen": the open document to B-LTA.
    std::function<void()> longTermRequested;

private:
    void rebuildRows();
    wxPanel* makeRow(int index);
    void relayout();

    Norvik::veloris::verify::FileReport report_;
    bool checking_ = false;
    int expanded_ = -1;
    wxStaticBitmap* headerIcon_ = nullptr;
    wxStaticText* headerText_ = nullptr;
    wxPanel* revisionBar_ = nullptr;
    wxStaticText* revisionText_ = nullptr;
    wxScrolled<wxPanel>* rows_ = nullptr;
    wxBoxSizer* rowSizer_ = nullptr;
};
