#pragma once
// _("German text"): the window's texts are German, written in UTF-8, and
// the catalogue veloris-pdf.mo gives their English. The toolkit's own _()
// would read the bytes in the process locale's encoding, which under the
// C locale garbles every umlaut and so misses the catalogue entry; this one
// reads them as UTF-8 whatever the locale, and only in our own catalogue:
// the toolkit's German one would otherwise turn a German text that happens
// to be one of its English ones ("Zoom") into its German ("Vergrößern").
// Include it after the toolkit's headers. xgettext finds the texts by the
// keyword _ (make po).

#include <wx/string.h>
#include <wx/translation.h>

#undef _
#define _(text) wxGetTranslation(wxString::FromUTF8(text), "veloris-pdf")

// The same for texts with a plural form ("%d Zertifikat", "%d Zertifikate").
#undef wxPLURAL
#define wxPLURAL(singular, plural, n) \
    wxGetTranslation(wxString::FromUTF8(singular), wxString::FromUTF8(plural), n, "veloris-pdf")
