#include "app/MainApp.h"

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <variant>

#include "app/MainFrame.h"
#include "app/SignerListing.h"
#include "app/TerminationSignal.h"
#include "app/ToolkitLanguage.h"
#include "app/Translate.h"
#include "infra/AppFolders.h"
#include "infra/Config.h"
#include "infra/Settings.h"
#include "infra/ConfigImpl_File.h"
#include "infra/InstanceChannel.h"
#include "infra/LogStream.h"
#include "signing/ApplicationSession.h"

using namespace Norvik;
using Norvik::veloris::signing::ApplicationSession;

void describeCommandLine(wxCmdLineParser& parser) {
    parser.SetSwitchChars("-");
    parser.AddParam("Das zu PDF Dokument", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddSwitch("nq", "nonQualified", "fortgeschrittene Signatur");
    parser.AddOption("r", "reason", wxString::FromUTF8("Grund für die Signatur"));
    parser.AddOption("l", "location", "Ort der Signatur");
    parser.AddOption("t", "target", wxString::FromUTF8("Dateiname für signierte PDF-Dokumente"));
    parser.AddSwitch("c", "convert", "noconvert");
}

namespace {

// The user's login name for the single-instance guard.
wxString loginName() {
    wxString name = wxGetUserId();
    if (name.empty()) name = wxGetenv("USER");
    if (name.empty()) name = wxGetenv("USERNAME");
    return name;
}

// Where the guard's lock file lives: the user's runtime folder, which is
// private and emptied at logout; the temporary folder without one.
wxString lockFolder() {
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && std::filesystem::is_directory(runtime, error))
        return wxString::FromUTF8(runtime);
    return wxString::FromUTF8(AppFolders::instance().tempFolder());
}

// The signing client's per-user store, and the marker entry in it.
const ConfigEntry kMarkerEntry{"ShowSigFor", "veloris-pdf"};

}  // namespace


MainApp::MainApp() = default;
MainApp::~MainApp() = default;

bool MainApp::OnInit() {
#ifdef NDEBUG
    // Release builds: the toolkit's debug lines ("Debug: ...") stay out of
    // the user's terminal; our own log has what is worth keeping.
    wxLog::SetLogLevel(wxLOG_Info);
#endif
    versionText_ = veloris::signing::kBannerVersion;
    // Settings registered and loaded, log opened with the start banner.
    session_ = std::make_unique<ApplicationSession>(versionText_);
    session_->loadTrustedCertificates(std::nullopt);

    instanceGuard_ = std::make_unique<wxSingleInstanceChecker>();
    bool guarded = false;
    bool anotherRunning = false;
    {
        // A lock left by a crashed run names a process that is gone; the
        // checker then takes the lock over. Its notes about that (in
        // English) would reach the user as a message box; our log says it.
        wxLogNull quietChecker;
        guarded = instanceGuard_->Create(wxString::Format("velorisPdf-%s", loginName()), lockFolder());
    }
    if (!guarded) {
        // Without a usable lock folder the program still starts: a missing
        // guard costs less than a program that cannot be opened.
        logError("velorisPdf: Could not create the single-instance lock in ", std::string(lockFolder().utf8_str()));
    } else if (instanceGuard_->IsAnotherRunning()) {
        logError("velorisPdf: Found another instance of velorisPdf. Close!");
        anotherRunning = true;
    }

    if (!wxApp::OnInit()) {
        logError("velorisPdf: wxApp::OnInit failed. Close!");
        return false;
    }
    if (anotherRunning) {
        // The running window takes the document (or just comes forward);
        // this start has then done its work.
        std::string document;
        std::error_code error;
        if (request_.startedWithDocument && !request_.documentPath.empty())
            document = std::filesystem::absolute(std::string(request_.documentPath.utf8_str()), error).string();
        if (handOver(instanceSocketPath(), document) != HandOverResult::delivered) return false;
        logMessage("velorisPdf: handed over to the running window: ", document.empty() ? "(no document)" : document);
        handedOver_ = true;
        return true;
    }
    {
        Settings settings;
        settings.load(Config::instance());
        const veloris::app::WindowLanguage language = useWindowLanguage(settings.window.language);
        logMessage("velorisPdf: window language ", language == veloris::app::WindowLanguage::german ? "de" : "en");
    }
    CheckSigCert();
    const std::string fallback = session_->fallbackCaFile();
    wxInitAllImageHandlers();
    initCrypto();
    SetVendorName("Norvik GmbH");
    SetAppName("Veloris PDF");
    session_->startConversionLibrary();

    installTerminationHandler();
    MainFrame* frame = new MainFrame(wxEmptyString, request_);
    SetTopWindow(frame);
    frame->Show();
    frame->setFallbackCaFile(fallback);
    listenForHandOvers();
    return true;
}

int MainApp::OnRun() {
    if (handedOver_) return 0;
    return wxApp::OnRun();
}

void MainApp::listenForHandOvers() {
    // Through the application object, which outlives both the window and
    // this listener (reset in OnExit).
    auto listening = InstanceListener::listen(instanceSocketPath(), [this](const std::string& document) {
        CallAfter([this, path = wxString::FromUTF8(document.c_str())] {
            if (auto* frame = dynamic_cast<MainFrame*>(GetTopWindow())) frame->receiveHandedDocument(path);
        });
    });
    if (auto* problem = std::get_if<ChannelProblem>(&listening))
        logError("velorisPdf: a second start cannot hand documents to this window: ", problem->reason);
    else
        handOvers_ = std::move(std::get<std::unique_ptr<InstanceListener>>(listening));
}

void MainApp::OnInitCmdLine(wxCmdLineParser& parser) { describeCommandLine(parser); }

bool MainApp::OnCmdLineParsed(wxCmdLineParser& parser) {
    const size_t count = parser.GetParamCount();
    logMessage("Veloris PDF started with ", static_cast<unsigned long>(count), " cmd line options arguments");
    request_.startedWithDocument = false;
    if (count == 0) return true;
    request_.startedWithDocument = true;
    request_.nonQualifiedGiven = parser.Found("nonQualified");
    request_.qualifiedRequested = !request_.nonQualifiedGiven;
    request_.hasReason = parser.Found("reason", &request_.reasonValue);
    request_.hasLocation = parser.Found("location", &request_.locationValue);
    request_.hasTarget = parser.Found("target", &request_.targetValue);
    request_.convertGiven = parser.Found("convert");
    request_.convertRequested = request_.convertGiven;
    if (count != 1) {
        logError("velorisPdf: onCmdLineParsed returned false");
        return false;
    }
    request_.documentPath = parser.GetParam(0);
    logMessage("velorisPdf: parameter", std::string(request_.documentPath.utf8_str()));
    return true;
}

int MainApp::OnExit() {
    handOvers_.reset();
    termination_.reset();
    // A card read abandoned after its timeout may still hang in the module;
    // it touches nothing that shuts down here, and its late lines are dropped.
    if (const int reads = veloris::app::cardReadsRunning(); reads > 0)
        logMessage("velorisPdf: card reads still waiting for the module at exit: ", reads);
    if (session_) session_->releaseConversionLibrary();
    wxImage::CleanUpHandlers();
    if (session_) session_->shutDown();
    wxApp::OnExit();
    return 0;
}

bool MainApp::CheckSigCert() {
    ConfigImpl_File clientStore("Veloris Client");
    std::string value;
    if (clientStore.GetString(kMarkerEntry, value)) return true;
    logDebug("velorisPdf: ShowSig not found");
    if (clientStore.SetString(kMarkerEntry, std::string())) return true;
    wxMessageBox(wxString("Wert ShowSIG konnte in Registry nicht gesetzt werden - ") + kClientMarkerKey, _("PKI-Fehler"),
                 wxOK | wxICON_ERROR);
    return true;
}

std::string MainApp::provisionCaFile() { return ApplicationSession::provisionCaFile(); }

void MainApp::initCrypto() { ApplicationSession::initCrypto(); }

void MainApp::installTerminationHandler() {
    termination_ = std::make_unique<TerminationSignal>([this] {
        // Before the main loop runs the window may still be initialising;
        // the request waits for the loop.
        if (!IsMainLoopRunning()) return false;
        if (wxWindow* top = GetTopWindow()) top->Close(true);
        return true;
    });
}
