// veloris-pdf-screenshot OUTPUT.png DOCUMENT.pdf [SEAL]: the desktop program
// as a user sees it — started the ordinary way with the document, with SEAL
// a visible signature with the seal placed; without it, once the document's
// signatures are checked, the panel "Signaturen" with its first row open —
// photographed into a PNG, then closed. Used by `make screenshot` under the
// virtual X server; it writes the settings of the folders it is pointed at
// (XDG_CONFIG_HOME).
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <string>

#include "app/MainApp.h"
#include "app/MainFrame.h"
#include "app/SignaturePanel.h"
#include "infra/Config.h"
#include "infra/Settings.h"

namespace {

std::string outputPath;
std::string sealPath;

class ScreenshotApp : public MainApp {
public:
    bool OnInit() override {
        // The visible signature with the seal at about two thirds of the
        // page's width, in the lower half.
        Norvik::registerSettings();
        Norvik::Settings settings;
        settings.load(Norvik::Config::instance());
        settings.signature.isVisible = !sealPath.empty();
        settings.signature.sigXMLPath = sealPath;
        settings.signature.xpos = 52;
        settings.signature.ypos = 62;
        settings.signature.zoom = 50;
        settings.signature.reason = "Freigabe";
        settings.signature.location = "Berlin";
        settings.save(Norvik::Config::instance());
        Norvik::Config::close();

        if (!MainApp::OnInit()) return false;
        // Once the main loop has painted the window.
        photographer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { whenReady(); });
        photographer_.StartOnce(1500);
        return true;
    }

    int OnExit() override { return MainApp::OnExit() == 0 && written_ ? 0 : 1; }

private:
    // A document with signatures is photographed once their report is in,
    // with the first row open.
    void whenReady() {
        auto* frame = dynamic_cast<MainFrame*>(GetTopWindow());
        if (frame != nullptr && sealPath.empty()) {
            if (frame->verifying() && ++waits_ < 300) {
                photographer_.StartOnce(100);
                return;
            }
            if (!opened_ && !frame->signaturePanel()->report().signatures.empty()) {
                opened_ = true;
                frame->signaturePanel()->expand(0);
                frame->signaturePanel()->rowSelected(0);
                photographer_.StartOnce(800);
                return;
            }
        }
        photograph();
    }

    void photograph() {
        wxWindow* top = GetTopWindow();
        if (!top) return;
        top->Refresh();
        top->Update();
        const wxRect area = top->GetScreenRect();
        wxBitmap picture(area.width, area.height, 24);
        {
            wxScreenDC screen;
            wxMemoryDC memory(picture);
            memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
        }
        written_ = picture.ConvertToImage().SaveFile(wxString::FromUTF8(outputPath), wxBITMAP_TYPE_PNG);
        std::fprintf(stderr, "screenshot: %s %s\n", outputPath.c_str(), written_ ? "written" : "NOT written");
        top->Close(true);
    }

    wxTimer photographer_;
    bool written_ = false;
    bool opened_ = false;
    int waits_ = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ScreenshotApp);

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: veloris-pdf-screenshot OUTPUT.png DOCUMENT.pdf [SEAL]\n");
        return 2;
    }
    outputPath = argv[1];
    sealPath = argc == 4 ? argv[3] : "";
    char* programArgv[] = {argv[0], argv[2], nullptr};
    int programArgc = 2;
    return wxEntry(programArgc, programArgv);
}
