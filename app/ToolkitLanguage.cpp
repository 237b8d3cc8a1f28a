#include "app/ToolkitLanguage.h"

#include <wx/translation.h>
#include <wx/uilocale.h>

#include <memory>

#include "infra/LogStream.h"

void useGermanToolkitTexts() {
    // wxGTK keeps GTK from setting the locale itself; a locale the system
    // does not have leaves "C", and the catalogue below still applies.
    if (!wxUILocale::UseDefault()) Norvik::logMessage("velorisPdf: the locale of the environment is not available");
    if (wxTranslations::Get()) return;
    // The window speaks German whatever the user's language: its stock
    // buttons must not answer "Yes"/"No" beside German questions.
    auto translations = std::make_unique<wxTranslations>();
    translations->SetLanguage(wxLANGUAGE_GERMAN);
    wxTranslations* installed = translations.release();
    wxTranslations::Set(installed);  // the toolkit owns it from here
    if (!installed->AddStdCatalog())
        Norvik::logError("velorisPdf: the toolkit's German texts (wxstd.mo of wx3.2-i18n) are missing");
}
