// The wxWidgets front end. The main window is still to come; until then
// the program opens an empty frame with its title.
#include <wx/wx.h>

class MainApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Veloris PDF " VELORIS_VERSION);
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(MainApp);
