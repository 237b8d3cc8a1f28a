/*
 * Builds the settings dialog from a Settings copy, the CA file path and whether a TSA password is
 * stored, and gives the edited values back through values, caFile and typedPassword. The
 * constructor creates the controls, lays them out, and then fills in the certificate count. Two
 * buttons test the card module and the timestamp service with the values currently in the fields,
 * showing the results in wrapping labels. OK runs checkValues first; only when every check passes
 * is the event skipped on to the default handler that closes the dialog.
 */
#include "app/SettingsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <variant>

#include "app/SettingsChecks.h"
#include "app/SignerListing.h"
#include "app/Translate.h"
#include "app/TsaPassword.h"
#include "infra/SecretStore.h"
#include "signing/SigningRun.h"
#include "signing/TimestampClient.h"

using namespace Norvik;
using namespace Norvik::veloris;

namespace {

// The spacing of GTK dialogs: 6 px between related controls, 12 px around
// the dialog, between a label and its field and between groups.
constexpr int kRelated = 6;
constexpr int kGroup = 12;
constexpr int kResultWidth = 460;  // where the test results wrap

// UTF-8 both ways, so non-ASCII paths and names pass between wxString and std::string unchanged.
std::string narrow(const wxString& text) { return std::string(text.utf8_str()); }
wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

wxString problemText(app::ValueProblem problem) {
    switch (problem) {
    case app::ValueProblem::moduleMissing: return _("Bitte geben Sie das PKCS#11-Modul der Karte an.");
    case app::ValueProblem::moduleNotFound: return _("Das angegebene PKCS#11-Modul gibt es nicht.");
    case app::ValueProblem::urlNotHttp:
        return _("Die Adresse des Zeitstempeldienstes muss mit http:// oder https:// beginnen.");
    case app::ValueProblem::policyNotOid:
        return _("Die Richtlinie des Zeitstempeldienstes muss eine OID sein (Ziffern mit Punkten, etwa 1.2.3.4).");
    case app::ValueProblem::caFileUnreadable: return _("Die CA-Datei kann nicht gelesen werden.");
    case app::ValueProblem::caFileEmpty: return _("Die CA-Datei enthält kein Zertifikat im PEM-Format.");
    case app::ValueProblem::userWithoutUrl:
        return _("Ein Benutzername gehört zu einem Zeitstempeldienst: Bitte geben Sie dessen Adresse an.");
    }
    // Only reached for a value outside the enum, giving an empty text.
    return {};
}

}  // namespace

SettingsDialog::SettingsDialog(wxWindow* parent, const Settings& settings, const std::string& caFile,
                               bool passwordStored)
    : wxDialog(parent, wxID_ANY, _("Einstellungen"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "settingsDialog"),
      settings_(settings) {
    // showCertificateCount calls Layout, so it must come after the sizers exist.
    buildControls(caFile, passwordStored);
    buildLayout();
    showCertificateCount();
    // Bound to wxID_OK only; Cancel keeps its default behaviour and runs none of the checks.
    Bind(wxEVT_BUTTON, &SettingsDialog::onOk, this, wxID_OK);
}

void SettingsDialog::buildControls(const std::string& caFile, bool passwordStored) {
    // Both pickers accept only existing files when browsing but also show a text field, where any
    // path can still be typed.
    const long pickerStyle = wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL;
    modulePicker_ = new wxFilePickerCtrl(this, wxID_ANY, wide(settings_.tokenModule), _("PKCS#11-Modul auswählen"),
                                         _("Bibliotheken (*.so)|*.so*|Alle Dateien|*"), wxDefaultPosition,
                                         wxDefaultSize, pickerStyle, wxDefaultValidator, "modulePicker");
    cardButton_ = new wxButton(this, wxID_ANY, _("&Karte testen"));
    cardResult_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "cardResult");
    // The environment variable wins over the choice above; without this
    // line a changed module would seem to be ignored.
    const std::optional<std::string> forced = signing::moduleFromEnvironment();
    moduleOverride_ = new wxStaticText(
        this, wxID_ANY,
        forced ? wxString::Format(_("Die Umgebungsvariable VELORIS_PKCS11_MODULE gibt das Modul vor: %s"), wide(*forced))
               : wxString(),
        wxDefaultPosition, wxDefaultSize, 0, "moduleOverride");
    moduleOverride_->Wrap(kResultWidth);
    moduleOverride_->Show(forced.has_value());
    caPicker_ = new wxFilePickerCtrl(this, wxID_ANY, wide(caFile), _("CA-Datei auswählen"),
                                     _("Zertifikate (*.pem)|*.pem;*.crt|Alle Dateien|*"), wxDefaultPosition,
                                     wxDefaultSize, pickerStyle, wxDefaultValidator, "caPicker");
    certificateCount_ =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "certificateCount");
    const SignatureSettings& s = settings_.signature;
    urlField_ = new wxTextCtrl(this, wxID_ANY, wide(s.tsaUrl), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "tsaUrlField");
    urlField_->SetHint("https://");
    policyField_ = new wxTextCtrl(this, wxID_ANY, wide(s.tsaPolicy), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "tsaPolicyField");
    policyField_->SetHint(_("Vorgabe des Dienstes"));
    userField_ = new wxTextCtrl(this, wxID_ANY, wide(s.tsaUser), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "tsaUserField");
    userField_->SetHint(_("ohne Anmeldung"));
    // The field always starts empty; a stored password is never shown, only announced by the hint.
    passwordField_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                                    wxDefaultValidator, "tsaPasswordField");
    // Without a reachable secret store the hint says the password is asked for when needed,
    // whether or not one is flagged as stored.
    if (!secretStoreReachable())
        passwordField_->SetHint(_("wird bei Bedarf erfragt"));
    else if (passwordStored)
        passwordField_->SetHint(_("gespeichert"));
    passwordField_->SetToolTip(_("Das Passwort wird im Schlüsselbund der Arbeitsumgebung aufbewahrt, nie in der "
                                 "Einstellungsdatei. Ohne Schlüsselbund wird es bei jedem Zeitstempel erfragt."));
    timestampButton_ = new wxButton(this, wxID_ANY, _("&Zeitstempel testen"));
    timestampResult_ =
        new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "timestampResult");
    onlineCheck_ = new wxCheckBox(this, wxID_ANY, _("Sperrstatus on&line abfragen (OCSP, Sperrlisten)"),
                                  wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "onlineCheck");
    onlineCheck_->SetValue(settings_.verification.online);
    revocationCheck_ =
        new wxCheckBox(this, wxID_ANY, _("Signaturen ohne Sperrstatus als &unbestimmt werten"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "revocationCheck");
    revocationCheck_->SetValue(settings_.verification.requireRevocation);
    rotationCheck_ = new wxCheckBox(this, wxID_ANY, _("Protokoll ro&tieren"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "rotationCheck");
    rotationCheck_->SetValue(settings_.logRotation);
    // The stored count is clamped to the control's 0..1000 range, so an out-of-range setting still
    // opens with a valid value.
    archivesSpin_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                   0, 1000, std::clamp(settings_.logArchives, 0, 1000), "archivesSpin");
    archivesSpin_->SetToolTip(_("0 behält alle Archive"));

    cardButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { testCard(); });
    timestampButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { testTimestamp(); });
    // A new CA file refreshes the count at once; the other fields are only read on a test or on
    // OK.
    caPicker_->Bind(wxEVT_FILEPICKER_CHANGED, [this](wxFileDirPickerEvent&) { showCertificateCount(); });
}

void SettingsDialog::buildLayout() {
    auto* column = new wxBoxSizer(wxVERTICAL);
    bool first = true;
    // The first heading gets no top border, so the column starts at the outer 12 px margin; every
    // later one is 12 px below the group before it.
    auto heading = [&](const wxString& text) {
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->SetFont(label->GetFont().Bold());
        column->Add(label, 0, first ? 0 : wxTOP, kGroup);
        first = false;
    };
    // Label and field rows of one group, indented under its heading.
    auto grid = [&] {
        // Two columns with 6 px between rows and 12 px between a label and its field; column 1
        // grows, so the fields take the extra width.
        auto* rows = new wxFlexGridSizer(2, kRelated, kGroup);
        rows->AddGrowableCol(1);
        column->Add(rows, 0, wxEXPAND | wxLEFT | wxTOP, kGroup);
        return rows;
    };
    auto row = [this](wxFlexGridSizer* rows, const wxString& text, wxWindow* field) {
        rows->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
        rows->Add(field, 1, wxEXPAND);
    };
    auto indented = [&](wxWindow* window) { column->Add(window, 0, wxLEFT | wxTOP, kGroup); };

    heading(_("Karte"));
    wxFlexGridSizer* card = grid();
    row(card, _("PKCS#11-&Modul:"), modulePicker_);
    indented(moduleOverride_);
    indented(cardButton_);
    indented(cardResult_);

    heading(_("Vertrauenswürdige Zertifizierungsstellen"));
    wxFlexGridSizer* ca = grid();
    row(ca, _("&CA-Datei:"), caPicker_);
    indented(certificateCount_);

    heading(_("Zeitstempeldienst"));
    wxFlexGridSizer* tsa = grid();
    row(tsa, _("&Adresse:"), urlField_);
    row(tsa, _("&Richtlinie (OID):"), policyField_);
    row(tsa, _("Benutzer&name:"), userField_);
    row(tsa, _("&Passwort:"), passwordField_);
    indented(timestampButton_);
    indented(timestampResult_);

    heading(_("Prüfung der Signaturen"));
    indented(onlineCheck_);
    column->Add(revocationCheck_, 0, wxLEFT | wxTOP, kGroup);

    heading(_("Protokoll"));
    indented(rotationCheck_);
    wxFlexGridSizer* log = grid();
    row(log, _("Aufbewahrte Arc&hive:"), archivesSpin_);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(column, 1, wxEXPAND | wxALL, kGroup);
    outer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGroup);
    // Set before SetSizerAndFit, so the fitted size already leaves room for a usable path field.
    modulePicker_->SetMinSize(wxSize(kResultWidth - 120, -1));
    SetSizerAndFit(outer);
}

Settings SettingsDialog::values() const {
    // Starts from the constructor's copy, so settings without a control here pass through
    // unchanged. The TSA fields are trimmed; the module path is not, so a leading space reaches
    // checkModule and is reported as missing.
    Settings out = settings_;
    out.tokenModule = narrow(modulePicker_->GetPath());
    out.signature.tsaUrl = narrow(urlField_->GetValue().Strip(wxString::both));
    out.signature.tsaPolicy = narrow(policyField_->GetValue().Strip(wxString::both));
    out.signature.tsaUser = narrow(userField_->GetValue().Strip(wxString::both));
    out.verification.online = onlineCheck_->GetValue();
    out.verification.requireRevocation = revocationCheck_->GetValue();
    out.logRotation = rotationCheck_->GetValue();
    out.logArchives = archivesSpin_->GetValue();
    return out;
}

std::string SettingsDialog::caFile() const { return narrow(caPicker_->GetPath()); }

std::string SettingsDialog::typedPassword() const { return narrow(passwordField_->GetValue()); }

void SettingsDialog::showCertificateCount() {
    const std::string path = caFile();
    // An empty path is no error: the label says only the system's certificates apply, and
    // checkValues accepts it.
    if (path.empty()) {
        certificateCount_->SetLabel(_("Keine CA-Datei: Nur die Zertifikate des Systems gelten."));
    } else {
        const auto counted = app::countCertificates(path);
        // Example: a file with 3 certificates reads "Die Datei enthält 3 Zertifikate."; an
        // unreadable or certificate-free file shows its problem text instead.
        if (const int* count = std::get_if<int>(&counted))
            certificateCount_->SetLabel(wxString::Format(wxPLURAL("Die Datei enthält %d Zertifikat.",
                                                                  "Die Datei enthält %d Zertifikate.", *count),
                                                         *count));
        else
            certificateCount_->SetLabel(problemText(std::get<app::ValueProblem>(counted)));
    }
    caPicker_->SetToolTip(wide(path));
    // The label's length changes with the result, so the sizers are recomputed.
    Layout();
}

void SettingsDialog::testCard() {
    wxBusyCursor busy;
    cardResult_->SetLabel(_("Die Karte wird gelesen …"));
    // The module in the field, whatever the environment names for signing.
    const app::SignerList list =
        app::listSigners(settings_, narrow(modulePicker_->GetPath()), false, app::cardReadLimit());
    wxString text;
    // A timeout is reported before any problem text, and an empty list only when the module loaded
    // without a problem.
    if (list.timedOut)
        text = _("Die Karte hat nicht rechtzeitig geantwortet.");
    else if (!list.problem.empty())
        text = wide(list.problem);
    else if (list.entries.empty())
        text = _("Das Modul wurde geladen, aber es wurde kein Signator gefunden.");
    else {
        text = wxString::Format(wxPLURAL("%d Signator gefunden:", "%d Signatoren gefunden:",
                                         static_cast<int>(list.entries.size())),
                                static_cast<int>(list.entries.size()));
        for (const std::string& entry : list.entries) text += "\n" + wide(entry);
    }
    cardResult_->SetLabel(text);
    // Wrapping and Fit let the dialog grow to the height of a long signer list.
    cardResult_->Wrap(kResultWidth);
    Fit();
}

void SettingsDialog::testTimestamp() {
    // Tests the values as typed, not the ones last saved.
    const Settings edited = values();
    const SignatureSettings& s = edited.signature;
    wxString text;
    // An empty address passes checkTsaUrl, so it is caught here on its own and reported as
    // urlNotHttp; only the first failing check is named.
    if (s.tsaUrl.empty() || app::checkTsaUrl(s.tsaUrl) || app::checkPolicyOid(s.tsaPolicy)) {
        text = problemText(s.tsaUrl.empty()          ? app::ValueProblem::urlNotHttp
                           : app::checkTsaUrl(s.tsaUrl) ? *app::checkTsaUrl(s.tsaUrl)
                                                   : *app::checkPolicyOid(s.tsaPolicy));
    } else {
        signing::TimestampServer server;
        server.url = s.tsaUrl;
        server.policy = s.tsaPolicy;
        server.user = s.tsaUser;
        server.trustedCaFile = caFile();
        bool asked = true;
        // A password is needed only with a user name: the typed one wins, else tsaPassword
        // supplies one; if it yields none, nothing is sent and the result label is emptied.
        if (!server.user.empty()) {
            std::string typed = typedPassword();
            if (!typed.empty())
                server.password = std::move(typed);
            else
                server.password = tsaPassword(this, server.url, server.user);
            asked = server.password.has_value();
        }
        if (asked) {
            wxBusyCursor busy;
            // A fixed 16-byte value handed to requestTimestamp; only whether a token comes back
            // and what it holds is shown.
            static constexpr std::array<std::uint8_t, 16> kTestValue = {'V', 'e', 'l', 'o', 'r', 'i', 's', ' ',
                                                                        't', 'e', 's', 't', ' ', 'T', 'S', 'A'};
            const auto answer = signing::requestTimestamp(server, kTestValue);
            if (const auto* token = std::get_if<signing::TimestampToken>(&answer))
                text = wxString::Format(_("Zeitstempel erhalten: %s von „%s“"), wide(token->time),
                                        wide(token->authority));
            else
                text = _("Kein Zeitstempel: ") + wide(std::get<signing::TimestampFailure>(answer).reason);
        }
        // Runs whether or not a request was sent, covering both a typed password and one from
        // tsaPassword.
        if (server.password) wipeSecret(*server.password);
    }
    timestampResult_->SetLabel(text);
    timestampResult_->Wrap(kResultWidth);
    Fit();
}

bool SettingsDialog::checkValues() {
    // Checks run in a fixed order and stop at the first problem, so one warning is shown even when
    // several values are wrong.
    const Settings edited = values();
    std::optional<app::ValueProblem> problem = app::checkModule(edited.tokenModule);
    if (!problem) problem = app::checkTsaUrl(edited.signature.tsaUrl);
    if (!problem) problem = app::checkPolicyOid(edited.signature.tsaPolicy);
    // checkTsaUrl accepts an empty address, so a user name with no address is caught here.
    if (!problem && edited.signature.tsaUrl.empty() && !edited.signature.tsaUser.empty())
        problem = app::ValueProblem::userWithoutUrl;
    // A named CA file must be readable and hold at least one certificate; an empty path is
    // accepted.
    if (!problem && !caFile().empty())
        if (const auto counted = app::countCertificates(caFile()); std::holds_alternative<app::ValueProblem>(counted))
            problem = std::get<app::ValueProblem>(counted);
    if (!problem) return true;
    wxMessageBox(problemText(*problem), _("Einstellungen"), wxOK | wxICON_WARNING, this);
    return false;
}

void SettingsDialog::onOk(wxCommandEvent& event) {
    // Without the skip the dialog stays open after the warning, so the value can be corrected.
    if (checkValues()) event.Skip();
}
