#pragma once
// What the command line asked for, as MainApp parsed it; the main window
// reads it once while it initialises.

#include <wx/string.h>

struct CommandLineRequest {
    bool startedWithDocument = false;
    bool nonQualifiedGiven = false;
    bool convertGiven = false;
    bool hasReason = false;
    bool hasLocation = false;
    bool hasTarget = false;
    wxString documentPath;
    bool qualifiedRequested = false;
    bool convertRequested = false;
    wxString reasonValue;
    wxString locationValue;
    wxString targetValue;
};
