// The window's everyday parts around the form: "Einstellungen …", the
// documents handed over by a second start, the recent documents and the
// file fields.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Dialogs.h"
#include "app/MainFrame.h"
#include "app/PdfPreviewWindow.h"
#include "app/SettingsDialog.h"
#include "app/SignaturePanel.h"
#include "app/Translate.h"
#include "app/TsaPassword.h"
#include "infra/AtomicFile.h"
#include "infra/Config.h"
#include "infra/FileBytes.h"
#include "infra/LogStream.h"
#include "infra/Logger.h"
#include "infra/SecretStore.h"
#include "signing/ApplicationSession.h"

using namespace Norvik;
using namespace Norvik::veloris;

namespace {

std::string narrow(const wxString& text) { return std::string(text.utf8_str()); }
wxString wide(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The chosen CA file becomes the per-user one (replaced atomically), which
// every signature and check loads.
bool adoptCaFile(const std::string& chosen, wxWindow* parent) {
    const std::string perUser = signing::ApplicationSession::perUserCaFile();
    std::error_code error;
    if (chosen.empty() || std::filesystem::equivalent(chosen, perUser, error)) return false;
    const FileBytes read = readFileBytes(chosen);
    const WriteResult written =
        read.ok() ? writeFileAtomically(perUser, read.bytes, ExistingTarget::Replace) : WriteResult{read.error, "read"};
    if (!written.ok()) {
        logError("velorisPdf: the CA file ", chosen, " could not be copied to ", perUser, ": ", written.step, ": ",
                 std::strerror(written.error));
        showWarning(wxString::Format(_("Die CA-Datei konnte nicht übernommen werden (%s)."),
                                     wide(std::strerror(written.error))),
                    parent);
        return false;
    }
    logMessage("velorisPdf: trusted CA file ", chosen, " copied to ", perUser);
    signing::ApplicationSession::addTrustedCertificates(perUser);
    return true;
}

}  // namespace

void MainFrame::onSettings(wxCommandEvent&) {
    guardedCall(this, [this] { showSettings(); });
}

void MainFrame::showSettings() {
    const std::string caInUse = fallbackCaFile_.empty() ? signing::ApplicationSession::perUserCaFile() : fallbackCaFile_;
    SettingsDialog dialog(this, settings_, caInUse,
                          tsaPasswordStored(settings_.signature.tsaUrl, settings_.signature.tsaUser));
    if (dialog.ShowModal() != wxID_OK) return;
    // The CA file is taken over only when the user chose another one.
    const std::string chosenCa = dialog.caFile();
    applySettings(dialog.values(), chosenCa == caInUse ? std::string() : chosenCa, dialog.typedPassword());
}

void MainFrame::applySettings(const Settings& edited, const std::string& caFile, std::string password) {
    const Settings before = settings_;
    const SignatureSettings& s = edited.signature;
    if (!password.empty() && !s.tsaUser.empty()) {
        if (const auto problem = storeTsaPassword(s.tsaUrl, s.tsaUser, password)) {
            logMessage("velorisPdf: the timestamp server's password was not stored: ", problem->reason);
            showWarning(_("Das Passwort konnte nicht im Schlüsselbund gespeichert werden. Es wird erfragt, wenn ein "
                          "Zeitstempel es braucht."),
                        this);
        }
    }
    wipeSecret(password);
    // A password for a server or user no longer set up is not kept.
    const SignatureSettings& former = before.signature;
    if (!former.tsaUser.empty() && (former.tsaUrl != s.tsaUrl || former.tsaUser != s.tsaUser)) {
        if (const auto problem = forgetTsaPassword(former.tsaUrl, former.tsaUser))
            logMessage("velorisPdf: the former timestamp server's password was not removed: ", problem->reason);
    }

    settings_.tokenModule = edited.tokenModule;
    settings_.signature.tsaUrl = s.tsaUrl;
    settings_.signature.tsaPolicy = s.tsaPolicy;
    settings_.signature.tsaUser = s.tsaUser;
    settings_.verification = edited.verification;
    settings_.logRotation = edited.logRotation;
    settings_.logArchives = edited.logArchives;
    // Stored now, each value replacing the file atomically; the form's
    // values wait for the window's close as before.
    Config& store = Config::instance();
    store.SetString(SettingId::TokenModule, settings_.tokenModule);
    store.SetString(SettingId::TsaUrl, s.tsaUrl);
    store.SetString(SettingId::TsaPolicy, s.tsaPolicy);
    store.SetString(SettingId::TsaUser, s.tsaUser);
    store.SetBoolean(SettingId::VerifyOnline, settings_.verification.online);
    store.SetBoolean(SettingId::RequireRevocation, settings_.verification.requireRevocation);
    store.SetBoolean(SettingId::LogRotation, settings_.logRotation);
    store.SetInteger(SettingId::LogArchives, settings_.logArchives);
    logMessage("velorisPdf: settings changed in the dialog");

    Logger& logger = Logger::instance();
    logger.rotateByLines = settings_.logRotation;
    logger.archiveLimit = static_cast<std::uint32_t>(std::max(settings_.logArchives, 0));

    const bool trustChanged = adoptCaFile(caFile, this);
    if (trustChanged) fallbackCaFile_.clear();
    // A server set where none was: the box comes back as the user left it.
    if (before.signature.tsaUrl.empty() && !s.tsaUrl.empty())
        timestampCheck_->SetValue(settings_.signature.useTimestamp);
    enableTimestampCheck();
    if (before.tokenModule != settings_.tokenModule) {
        updateSlots();
        refreshSignerInfo();
        signButton_->Enable(signerChoice_->GetCount() > 0 && !documentField_->GetValue().empty());
    }
    const bool checksChanged = before.verification.online != settings_.verification.online ||
                               before.verification.requireRevocation != settings_.verification.requireRevocation;
    if ((checksChanged || trustChanged) && signaturePanel_->IsShown()) verifySignatures(documentField_->GetValue());
}

void MainFrame::receiveHandedDocument(const wxString& path) {
    if (IsIconized()) Iconize(false);
    Show();
    Raise();
    RequestUserAttention();
    if (path.empty()) return;
    logMessage("velorisPdf: document handed over by a second start: ", narrow(path));
    if (stopWork_) {
        // A signature or card read runs on the form's values: the document
        // waits for its end (MainFrame::WorkScope).
        pendingHandOver_ = path;
        return;
    }
    if (preview_->hasPage()) {
        wxMessageDialog question(this,
                                 wxString::Format(_("Soll das geöffnete Dokument geschlossen und „%s“ geöffnet werden?"),
                                                  wxFileName(path).GetFullName()),
                                 _("Dokument öffnen"), wxYES_NO | wxICON_QUESTION);
        question.SetYesNoLabels(_("Dokument ö&ffnen"), wxID_CANCEL);
        if (question.ShowModal() != wxID_YES) return;
    }
    openDocument(path);
}

void MainFrame::rebuildRecentMenu() {
    if (!recentMenu_) return;
    while (recentMenu_->GetMenuItemCount() > 0) recentMenu_->Destroy(recentMenu_->FindItemByPosition(0));
    const std::vector<std::string>& recent = settings_.recentDocuments;
    for (std::size_t i = 0; i < recent.size() && i < kMaxRecentDocuments; ++i) {
        const wxString path = wide(recent[i]);
        // "&1 vertrag.pdf": a number to choose it by, the name to recognise
        // it, the folder in the status line.
        wxString name = wxFileName(path).GetFullName();
        name.Replace("&", "&&");
        recentMenu_->Append(ID_RECENT_FIRST + static_cast<int>(i), wxString::Format("&%zu %s", i + 1, name), path);
    }
    if (recent.empty()) recentMenu_->Append(wxID_ANY, _("(keine)"))->Enable(false);
}

void MainFrame::onRecentDocument(wxCommandEvent& event) {
    guardedCall(this, [this, index = event.GetId() - ID_RECENT_FIRST] {
        if (index < 0 || static_cast<std::size_t>(index) >= settings_.recentDocuments.size()) return;
        const wxString path = wide(settings_.recentDocuments[static_cast<std::size_t>(index)]);
        std::error_code error;
        if (!std::filesystem::exists(narrow(path), error)) {
            // A document moved or deleted since leaves the list.
            std::erase(settings_.recentDocuments, narrow(path));
            rebuildRecentMenu();
        }
        openDocument(path);
    });
}

void MainFrame::showPath(wxTextCtrl* field, const wxString& path) {
    field->SetValue(path);
    field->SetToolTip(path);
    // The file name is what a person reads: the field shows the path's end.
    field->SetInsertionPointEnd();
    field->ShowPosition(field->GetLastPosition());
}
