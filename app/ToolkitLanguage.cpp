#include "app/ToolkitLanguage.h"

#include <wx/translation.h>
#include <wx/uilocale.h>

#include <memory>

#include "infra/LogStream.h"

void useGermanToolkitTexts() {
    // wxGTK keeps GTK from setting the locale itself, so without this GTK's
    // stock buttons ("gtk-yes", "gtk-no") stay English under any locale.
    if (!wxUILocale::UseDefault()) Norvik::logMessage("velorisPdf: the locale of the environment is not available");
    if (wxTranslations::Get()) return;
    // The toolkit's own texts in the user's language, as GTK's are.
    auto translations = std::make_unique<wxTranslations>();
    wxTranslations* installed = translations.release();
    wxTranslations::Set(installed);  // the toolkit owns it from here
    if (!installed->AddStdCatalog())
        Norvik::logMessage("velorisPdf: no catalogue of the toolkit's texts for the user's language (wx3.2-i18n)");
}
