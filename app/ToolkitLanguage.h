#pragma once
// The window's texts in the user's language: German (the program's own
// texts) for a German user, English from the catalogue veloris-pdf.mo for
// everyone else, or the language the setting [Window] Language forces; the
// toolkit's own texts (stock buttons, dialogs) follow. GUI thread, once at
// start before the first window.

#include <string>

#include "app/WindowLanguage.h"
#include "signing/OutcomeText.h"

// Takes the process locale from the environment (GTK's stock buttons and
// dialogs follow it), installs the toolkit's catalogue (Debian:
// wx3.2-i18n) and ours for the chosen language, and returns that language.
// Called again it replaces the catalogues (the tests switch languages).
Norvik::veloris::app::WindowLanguage useWindowLanguage(const std::string& setting);

// The language installed by the last useWindowLanguage (German before).
Norvik::veloris::app::WindowLanguage windowLanguage();

// The texts the window shares with the command line (outcomes, reasons),
// in the window's language.
Norvik::veloris::signing::Language textLanguage();
