#pragma once
// Files dropped onto the main window. A file manager hands over local paths
// (some as file:// addresses, which are turned into paths); anything that is
// not a local file is refused. The frame decides what the file is for.

#include <wx/dnd.h>

class MainFrame;

class FileDropTarget : public wxFileDropTarget {
public:
    explicit FileDropTarget(MainFrame& frame) : frame_(frame) {}

    // Accepted only when exactly one file was dropped.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    MainFrame& frame_;
};
