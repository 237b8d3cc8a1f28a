/*
 * Gets the timestamp server's password from the secret store, or asks for it in a modal password
 * dialog when the store holds none or cannot be asked. The stored-check function reads the entry
 * and wipes what it read.
 */
#include "app/TsaPassword.h"

#include <wx/intl.h>
#include <wx/textdlg.h>

#include <variant>

#include "app/Translate.h"
#include "infra/LogStream.h"
#include "infra/SecretStore.h"

using namespace Norvik;

std::optional<std::string> tsaPassword(wxWindow* parent, const std::string& url, const std::string& user) {
    auto found = lookUpTsaPassword(url, user);
    // A stored password returns at once; an empty optional (nothing stored) falls through to the
    // dialog.
    if (auto* password = std::get_if<std::optional<std::string>>(&found); password && *password) return **password;
    if (auto* problem = std::get_if<SecretStoreProblem>(&found))
        logMessage("velorisPdf: the secret store cannot be asked for the timestamp server's password: ",
                   problem->reason);
    wxPasswordEntryDialog question(
        parent,
        wxString::Format(_("Passwort für den Benutzer „%s“ des Zeitstempeldienstes %s:"), wxString::FromUTF8(user),
                         wxString::FromUTF8(url)),
        _("Zeitstempeldienst"));
    question.SetName("tsaPasswordQuestion");
    if (question.ShowModal() != wxID_OK) return std::nullopt;
    wxString typed = question.GetValue();
    std::string password(typed.utf8_str());
    // Overwrites the typed text with as many asterisks once the UTF-8 copy has been made.
    typed.assign(typed.length(), wxUniChar('*'));
    return password;
}

bool tsaPasswordStored(const std::string& url, const std::string& user) {
    // An empty URL or user, or an unreachable store, answers false without a lookup.
    if (url.empty() || user.empty() || !secretStoreReachable()) return false;
    auto found = lookUpTsaPassword(url, user);
    auto* password = std::get_if<std::optional<std::string>>(&found);
    if (!password || !*password) return false;
    wipeSecret(**password);
    return true;
}
