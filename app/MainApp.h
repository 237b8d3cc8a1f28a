#pragma once
// The application object: brings the process up in a fixed order (settings,
// log and banner, trusted CA file, single-instance guard, command line,
// client marker, image handlers, crypto, conversion library, main window)
// on the shared start-up of signing/ApplicationSession.h, and takes it down
// in reverse order in OnExit.

#include <wx/app.h>
#include <wx/snglinst.h>

#include <memory>
#include <string>

#include "app/CommandLineRequest.h"

class TerminationSignal;
namespace Norvik {
class InstanceListener;
}
class wxCmdLineParser;

namespace Norvik::veloris::signing {
class ApplicationSession;
}

// Declares the program's command line on the toolkit's parser (switch
// character "-"; MainApp rewrites the "/" forms before the parser sees them).
void describeCommandLine(wxCmdLineParser& parser);

// The marker entry the signing client reads to learn which programs show
// signatures: "ShowSigFor/veloris-pdf" in the client's per-user store.
inline constexpr const char* kClientMarkerKey = "Norvik GmbH/Veloris Client/ShowSigFor/veloris-pdf";

class MainApp : public wxApp {
public:
    MainApp();
    ~MainApp() override;

    bool OnInit() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    int OnExit() override;
    // 0 at once when this start handed its document to the running window.
    int OnRun() override;

    // Makes sure the signing client's marker for this program exists;
    // always true (a failure is shown and start-up goes on).
    bool CheckSigCert();
    std::string provisionCaFile();
    void initCrypto();

    const CommandLineRequest& commandLineRequest() const { return request_; }

private:
    // Closes the window on SIGTERM (logout, kill), so that the settings are
    // saved and the exit order runs as after a close by the user.
    void installTerminationHandler();
    // The running window's end of the hand-over channel (infra/InstanceChannel.h).
    void listenForHandOvers();

    CommandLineRequest request_;
    std::unique_ptr<wxSingleInstanceChecker> instanceGuard_;
    std::string versionText_;
    std::unique_ptr<Norvik::veloris::signing::ApplicationSession> session_;
    std::unique_ptr<TerminationSignal> termination_;
    std::unique_ptr<Norvik::InstanceListener> handOvers_;
    bool handedOver_ = false;  // a second start that gave its document to the running window
};
