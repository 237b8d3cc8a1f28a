#pragma once
// The toolkit's own texts in the user's language, so that under a German
// locale its stock buttons ("&Ja", "&Nein", "Ab&brechen") and dialogs are
// German like the rest of the window. GUI thread, once at start before the
// first window.

// Takes the process locale from the environment (GTK's stock buttons and
// dialogs follow it) and loads the toolkit's catalogue for the user's
// language (Debian: wx3.2-i18n). Without either the texts stay English.
void useGermanToolkitTexts();
