/*
 * Lays out the "Signaturen" panel: a header with an overall icon and sentence, a hidden revision
 * bar, a scrolled list of rows, and the long-term button below them. Its state is the copied
 * report_, the checking_ flag and the expanded_ row. showChecking, showReport, clear and expand
 * each set that state, then call rebuildRows, which destroys and recreates every row from it, and
 * then relayout, which caps the list's height. User actions are not handled here: buttons and row
 * clicks call the public std::function members, each one only if it is set.
 */
#include "app/SignaturePanel.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/SignatureTexts.h"
#include "app/VerdictIcon.h"
#include "app/Translate.h"

using namespace Norvik::veloris;
using app::SignatureRow;
using app::Verdict;

namespace {

wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The rows take at most this much height; more scroll.
constexpr int kRowsHeight = 260;
// The HIG's spacing: 6 between related controls, 12 between groups.
constexpr int kSmall = 6;
constexpr int kLarge = 12;

// Invalid wins at once. Otherwise Indeterminate beats Valid; for example Valid, Indeterminate,
// Valid gives Indeterminate. An unreadable file yields Indeterminate unless a signature already
// proved Invalid. A readable file with no signatures yields Valid.
Verdict worstOf(const verify::FileReport& report) {
    Verdict worst = Verdict::Valid;
    for (const verify::SignatureReport& signature : report.signatures) {
        const Verdict verdict = app::verdictOf(signature);
        if (verdict == Verdict::Invalid) return Verdict::Invalid;
        if (verdict == Verdict::Indeterminate) worst = Verdict::Indeterminate;
    }
    return report.readable ? worst : Verdict::Indeterminate;
}

wxStaticText* boldText(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->SetFont(label->GetFont().Bold());
    return label;
}

}  // namespace

SignaturePanel::SignaturePanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetName("signaturePanel");
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* header = new wxBoxSizer(wxHORIZONTAL);
    // The header shows the Indeterminate icon until a report arrives.
    headerIcon_ = new wxStaticBitmap(this, wxID_ANY, verdictIcon(Verdict::Indeterminate));
    header->Add(headerIcon_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kSmall);
    header->Add(boldText(this, _("Signaturen")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kLarge);
    headerText_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    headerText_->SetName("signatureSentence");
    header->Add(headerText_, 1, wxALIGN_CENTER_VERTICAL);
    auto* longTerm = new wxButton(this, wxID_ANY, _("&Langzeitprüfbar machen"));
    longTerm->SetName("longTermButton");
    longTerm->SetToolTip(wxString::FromUTF8(
        "Prüfdaten (Zertifikate, OCSP-Auskünfte, Sperrlisten) und einen Dokumentzeitstempel hinzufügen "
        "(PAdES B-LTA); bei einem B-LTA-Dokument erneuern"));
    longTerm->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The callbacks are optional; while one is unset, its button does nothing.
        if (longTermRequested) longTermRequested();
    });
    box->Add(header, 0, wxEXPAND | wxALL, kSmall);

    revisionBar_ = new wxPanel(this, wxID_ANY);
    auto* revisionBox = new wxBoxSizer(wxHORIZONTAL);
    revisionText_ = new wxStaticText(revisionBar_, wxID_ANY, wxEmptyString);
    auto* current = new wxButton(revisionBar_, wxID_ANY, _("A&ktuelle Version anzeigen"));
    current->SetName("currentVersionButton");
    current->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (currentVersionRequested) currentVersionRequested();
    });
    revisionBox->Add(revisionText_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kSmall);
    revisionBox->Add(current, 0, wxALIGN_CENTER_VERTICAL);
    revisionBar_->SetSizer(revisionBox);
    // The revision bar stays hidden until showingRevision receives a revision number.
    revisionBar_->Hide();
    box->Add(revisionBar_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kSmall);

    rows_ = new wxScrolled<wxPanel>(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    // The list scrolls vertically only, 8 pixels per scroll step.
    rows_->SetScrollRate(0, 8);
    rowSizer_ = new wxBoxSizer(wxVERTICAL);
    rows_->SetSizer(rowSizer_);
    // With proportion 0 the list does not grow with the panel. Its height comes only from the
    // minimum size that relayout sets.
    box->Add(rows_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kSmall);
    // Below the rows, so that it takes no width from the sentences.
    box->Add(longTerm, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kSmall);
    SetSizer(box);
    // The panel starts hidden. Only showChecking or showReport shows it.
    Hide();
}

wxString SignaturePanel::sentence() const { return headerText_->GetLabel(); }

void SignaturePanel::showChecking() {
    checking_ = true;
    // The previous report is dropped, so no stale rows appear under the checking text.
    report_ = {};
    expanded_ = -1;
    headerIcon_->SetBitmap(verdictIcon(Verdict::Indeterminate));
    headerText_->SetLabel(_("Die Signaturen werden geprüft\u00a0…"));
    rebuildRows();
    Show();
    relayout();
}

void SignaturePanel::showReport(const verify::FileReport& report) {
    checking_ = false;
    report_ = report;
    expanded_ = -1;
    // A readable document without signatures hides the panel. An unreadable one stays visible with
    // its sentence, even when it has no rows.
    if (report_.readable && report_.signatures.empty()) {
        clear();
        return;
    }
    headerIcon_->SetBitmap(verdictIcon(worstOf(report_)));
    headerText_->SetLabel(wide(app::documentSentence(report_)));
    rebuildRows();
    Show();
    relayout();
}

void SignaturePanel::clear() {
    checking_ = false;
    report_ = {};
    expanded_ = -1;
    revisionBar_->Hide();
    rebuildRows();
    Hide();
    relayout();
}

void SignaturePanel::expand(int index) {
    // Acts as a toggle. Asking for the open row closes it, and so does an index out of range. For
    // example, with expanded_ at 2, expand(2) gives -1; with three signatures, expand(5) also
    // gives -1.
    expanded_ = index >= 0 && static_cast<std::size_t>(index) < report_.signatures.size() && index != expanded_ ? index : -1;
    rebuildRows();
    relayout();
}

void SignaturePanel::showingRevision(std::optional<int> revision) {
    if (revision) {
        revisionText_->SetLabel(wxString::Format(_("Angezeigt wird die signierte Version: Revision %d "
                                                                    "von %d."),
                                                 *revision, report_.revisions));
        revisionBar_->Show();
    } else {
        revisionBar_->Hide();
    }
    relayout();
}

void SignaturePanel::rebuildRows() {
    // Clear(true) deletes the row windows as well as the sizer items. Freeze keeps the list from
    // repainting while rows are destroyed and recreated.
    rows_->Freeze();
    rowSizer_->Clear(true);
    if (checking_) {
        auto* waiting = new wxStaticText(rows_, wxID_ANY, _("Wird geprüft\u00a0…"));
        waiting->SetName("signatureChecking");
        rowSizer_->Add(waiting, 0, wxALL, kSmall);
    }
    // Rows follow the order of report_.signatures. A row's index is its position in that vector,
    // and the callbacks pass this index on.
    for (std::size_t i = 0; i < report_.signatures.size(); ++i) rowSizer_->Add(makeRow(static_cast<int>(i)), 0, wxEXPAND);
    rows_->Thaw();
}

wxPanel* SignaturePanel::makeRow(int index) {
    const verify::SignatureReport& signature = report_.signatures[static_cast<std::size_t>(index)];
    const SignatureRow row = app::rowOf(signature, report_.revisions);
    auto* panel = new wxPanel(rows_, wxID_ANY);
    panel->SetName(wxString::Format("signatureRow%d", index));
    const bool open = index == expanded_;
    // Only the open row gets the button-face background, which marks it as expanded.
    if (open) panel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    auto* box = new wxBoxSizer(wxVERTICAL);

    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticBitmap(panel, wxID_ANY, verdictIcon(row.verdict)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kSmall);
    line->Add(boldText(panel, wide(row.name)), 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kLarge);
    if (!row.time.empty()) line->Add(new wxStaticText(panel, wxID_ANY, wide(row.time)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kLarge);
    auto* verdict = new wxStaticText(panel, wxID_ANY, wide(row.verdictText));
    verdict->SetName("verdict");
    line->Add(verdict, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, kLarge);
    if (!row.level.empty()) {
        auto* level = new wxStaticText(panel, wxID_ANY, wide(row.level));
        level->SetToolTip(wide(row.levelHint));
        level->SetName("level");
        // The level gets a right border only when the untrusted note follows it.
        line->Add(level, 0, wxALIGN_CENTER_VERTICAL | (row.untrusted.empty() ? 0 : wxRIGHT), kSmall);
    }
    // Beside the level, what of it no trusted CA vouches for.
    if (!row.untrusted.empty()) {
        auto* untrusted = new wxStaticText(panel, wxID_ANY, wide(row.untrusted));
        untrusted->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        untrusted->SetToolTip(wide(row.untrustedHint));
        untrusted->SetName("untrusted");
        line->Add(untrusted, 0, wxALIGN_CENTER_VERTICAL);
    }
    box->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kSmall);
    auto* place = new wxStaticText(panel, wxID_ANY, wide(row.place));
    place->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // Under the name, past the icon.
    const int indent = kSmall + 16 + kSmall;
    box->Add(place, 0, wxLEFT, indent);
    box->AddSpacer(kSmall);

    if (open) {
        // The wrap width is the list's client width minus the indent and 12, but at least 200. A
        // 600-pixel client gives 560; a 150-pixel client gives 200.
        const int wrap = std::max(200, rows_->GetClientSize().x - indent - kLarge);
        for (const std::string& sentence : app::rowSentences(signature)) {
            auto* text = new wxStaticText(panel, wxID_ANY, wide(sentence));
            text->Wrap(wrap);
            box->Add(text, 0, wxLEFT | wxRIGHT, indent);
        }
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* details = new wxButton(panel, wxID_ANY, _("Si&gnaturdetails\u00a0…"));
        details->SetName("detailsButton");
        details->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) {
            if (detailsRequested) detailsRequested(index);
        });
        auto* version = new wxButton(panel, wxID_ANY, _("Signierte &Version anzeigen"));
        version->SetName("signedVersionButton");
        // The button is enabled only when the signature records a signed length, that is, a
        // revision that can be shown.
        version->Enable(signature.signedLength > 0);
        version->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) {
            if (signedVersionRequested) signedVersionRequested(index);
        });
        buttons->Add(details, 0, wxRIGHT, kSmall);
        buttons->Add(version, 0);
        box->AddSpacer(kSmall);
        box->Add(buttons, 0, wxLEFT, indent);
        box->AddSpacer(kSmall);
    }
    panel->SetSizer(box);

    // A click anywhere on the row (its words included) opens or closes it.
    const auto clicked = [this, index](wxMouseEvent& event) {
        // Skip lets other handlers still see the mouse press.
        event.Skip();
        // After this handler: the row that got the click is rebuilt.
        CallAfter([this, index] {
            expand(index);
            if (rowSelected) rowSelected(index);
        });
    };
    panel->Bind(wxEVT_LEFT_DOWN, clicked);
    for (wxWindow* child : panel->GetChildren())
        if (!dynamic_cast<wxButton*>(child)) child->Bind(wxEVT_LEFT_DOWN, clicked);
    return panel;
}

void SignaturePanel::relayout() {
    rowSizer_->Layout();
    // The sizer's minimum height is the full height that all rows need.
    const int wanted = rowSizer_->GetMinSize().y;
    // The list is capped at 260 pixels. Rows needing 180 get 180; rows needing 400 get 260 and
    // scroll.
    rows_->SetMinSize(wxSize(-1, std::min(wanted, kRowsHeight)));
    // FitInside updates the scrolled window's virtual size, so the scrollbar matches the rebuilt
    // rows.
    rows_->FitInside();
    Layout();
    // The panel's own height changes with rows and shown bars, so the parent must lay out again to
    // give it room.
    if (GetParent() != nullptr) GetParent()->Layout();
}
