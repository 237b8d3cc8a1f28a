#pragma once
// The toolkit's own texts in German like the rest of the window: stock
// buttons ("&Ja", "&Nein", "Ab&brechen", "&OK") and its dialogs. GUI thread,
// once at start before the first window.

// Takes the process locale from the environment (so that GTK's own dialogs
// follow the user's language) and loads the toolkit's German catalogue
// (Debian: wx3.2-i18n). A missing catalogue is logged; the buttons stay
// English then.
void useGermanToolkitTexts();
