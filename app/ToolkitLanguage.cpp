#include "app/ToolkitLanguage.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include <cstdlib>
#include <memory>

#include "app/SignatureTexts.h"
#include "infra/LogStream.h"

using Norvik::veloris::app::WindowLanguage;

namespace {

// The catalogues lie in <prefix>/share/locale beside the program's data
// folder, in the build tree as in an installed one.
wxString catalogueFolder() {
    wxFileName folder(wxStandardPaths::Get().GetExecutablePath());
    folder.RemoveLastDir();
    folder.AppendDir("share");
    folder.AppendDir("locale");
    return folder.GetPath();
}

WindowLanguage installedLanguage = WindowLanguage::german;

}  // namespace

WindowLanguage windowLanguage() { return installedLanguage; }

Norvik::veloris::signing::Language textLanguage() {
    using Norvik::veloris::signing::Language;
    return installedLanguage == WindowLanguage::english ? Language::english : Language::german;
}

WindowLanguage useWindowLanguage(const std::string& setting) {
    static const bool localeTaken = [] {
        // wxGTK keeps GTK from setting the locale itself, so without this
        // GTK's stock buttons ("gtk-yes", "gtk-no") stay English under any locale.
        const bool taken = wxUILocale::UseDefault();
        if (!taken) Norvik::logMessage("velorisPdf: the locale of the environment is not available");
        return taken;
    }();
    (void)localeTaken;
    const WindowLanguage language =
        Norvik::veloris::app::chooseWindowLanguage(setting, [](const char* name) { return std::getenv(name); });
    installedLanguage = language;
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(catalogueFolder());
    auto translations = std::make_unique<wxTranslations>();
    translations->SetLanguage(language == WindowLanguage::german ? wxLANGUAGE_GERMAN : wxLANGUAGE_ENGLISH);
    wxTranslations* installed = translations.release();
    wxTranslations::Set(installed);  // the toolkit owns it from here (and deletes an earlier one)
    if (language == WindowLanguage::german && !installed->AddStdCatalog())
        Norvik::logMessage("velorisPdf: no catalogue of the toolkit's texts for the user's language (wx3.2-i18n)");
    // The texts in the code are German: for German nothing is loaded.
    if (!installed->AddCatalog("veloris-pdf", wxLANGUAGE_GERMAN))
        Norvik::logMessage("velorisPdf: no catalogue veloris-pdf.mo for the window's language");
    // The signature panel's sentences are made apart from the toolkit.
    Norvik::veloris::app::useTextTranslation([](const char* german) {
        return std::string(wxGetTranslation(wxString::FromUTF8(german), "veloris-pdf").utf8_str());
    });
    return language;
}
