// The window's background work and its close: a close request (the user,
// SIGTERM) while a signature or the card read runs never destroys the window
// under the handler that waits for the work. The work is stopped where that
// is safe and the window closes afterwards, with its settings stored and no
// file half-written. The card is the demo card behind a module that stalls
// on request (silentmodule), driven through the window's own handlers with
// the real toolkit under the virtual X server.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <csignal>
#include <deque>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/MainFrame.h"
#include "app/PinDialog.h"
#include "app/SignerListing.h"
#include "app/SigningProgress.h"
#include "app/TerminationSignal.h"
#include "signing/ApplicationSession.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestBase.h"
#include "tests/cli/CliTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;
using veloris::test::readText;
using veloris::test::ScopedEnv;

// Answers the window's modal dialogs without showing them, and says which
// ones came: the PIN dialog gets the demo PIN (or, when asked to, raises
// SIGTERM and is shown for real, so the signal arrives while it waits for
// the person); every other dialog is declined.
class Dialogs : public wxModalDialogHook {
public:
    Dialogs() { Register(); }
    ~Dialogs() override { Unregister(); }

    bool sigtermAtPin = false;
    std::vector<std::string> shown;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* pin = dynamic_cast<PinDialog*>(dialog)) {
            shown.push_back("pin");
            if (sigtermAtPin) {
                std::raise(SIGTERM);
                return wxID_NONE;  // shown: its loop runs until the window's close ends it
            }
            pin->pinField()->SetValue(veloris::test::kDemoPin);
            return wxID_OK;
        }
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            shown.push_back("box: " + box->GetMessage().utf8_string());
            return (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_NO : wxID_OK;
        }
        shown.push_back("other");
        return dynamic_cast<CDontShowDialog*>(dialog) ? static_cast<int>(kAnswerNo) : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class WindowThreadsTest : public WindowTestBase {
protected:
    void SetUp() override {
        if (!startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        ASSERT_TRUE(demoCardError().empty()) << demoCardError();
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", document());
        delete wxConfigBase::Set(nullptr);
        session_ = std::make_unique<Norvik::veloris::signing::ApplicationSession>("test");
    }

    void TearDown() override {
        watchSigningProgress({});
        if (frame_) closeWindow();
        session_.reset();
        delete wxConfigBase::Set(nullptr);
    }

    // The demo card from now on behind the module that stalls at `call`
    // while the gate file exists.
    void stallingCard(const char* call) {
        const std::string silent = (veloris::test::binaryDir() / "tests/libveloris_silentp11.so").string();
        card_.clear();
        card_.push_back(std::make_unique<ScopedEnv>("VELORIS_PKCS11_MODULE", silent));
        card_.push_back(std::make_unique<ScopedEnv>("VELORIS_SILENTP11_TARGET", veloris::test::kSoftHsm));
        card_.push_back(std::make_unique<ScopedEnv>("VELORIS_SILENTP11_GATE", gate().string()));
        card_.push_back(std::make_unique<ScopedEnv>("VELORIS_SILENTP11_STALL", call));
    }

    void openWindow() {
        CommandLineRequest request;
        request.startedWithDocument = true;
        request.documentPath = wxString::FromUTF8(document().string().c_str());
        frame_ = new MainFrame(wxEmptyString, request);
        frame_->setFallbackCaFile((demoCardFolder() / "CAs.pem").string());
        frame_->Show();
        wxYield();
        control<wxTextCtrl>("reasonField").SetValue("Feierabend");
        control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(target().string().c_str()));
    }

    // Serves the toolkit until the window is gone (it closes by itself).
    bool windowGone() {
        wxWeakRef<MainFrame> window(frame_);
        const bool gone = veloris::test::waitUntil(
            [&] {
                wxTheApp->ProcessPendingEvents();
                wxTheApp->ProcessIdle();
                return !window;
            },
            std::chrono::seconds(30));
        if (gone) frame_ = nullptr;
        return gone;
    }

    void expectNoTemporaryFiles() {
        for (const std::string& entry : veloris::test::folderEntries(env_.dir().path()))
            EXPECT_NE(entry.front(), '.') << "a temporary file left behind: " << entry;
    }

    fs::path document() const { return env_.dir() / "x.pdf"; }
    fs::path target() const { return env_.dir() / "x-signed.pdf"; }
    fs::path gate() const { return env_.dir() / "gate"; }

    AppEnvironment env_;
    std::unique_ptr<Norvik::veloris::signing::ApplicationSession> session_;
    std::vector<std::unique_ptr<ScopedEnv>> card_;
};

TEST_F(WindowThreadsTest, closingDuringASignatureWaitsForTheWorkAndLeavesNoHalfWrittenFile) {
    struct Case {
        const char* what;
        const char* stallAt;
        bool signedFile;  // the card had signed when the close came: the file is written to the end
    };
    const Case cases[] = {
        // The card stalls before it signs (listing its slots): the run is
        // cancelled there, the card never signs, nothing is written.
        {"card stalls before signing", "C_GetSlotList", false},
        // The card stalls in its signature: that cannot be taken back, so
        // the close waits, and the file is written whole before the window goes.
        {"card stalls while signing", "C_Sign", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target());
        stallingCard(c.stallAt);
        Dialogs dialogs;
        openWindow();
        veloris::test::writeText(gate(), "closed");
        bool closeAsked = false;
        bool keptDuringWork = false;
        wxWeakRef<MainFrame> window(frame_);
        // When the card has stalled: the close, then the card wakes up.
        watchSigningProgress([&](wxWindow*) {
            if (closeAsked || !fs::exists(gate().string() + ".waiting")) return;
            closeAsked = true;
            window->Close(true);
            keptDuringWork = window && !window->IsBeingDeleted() && window->closing();
            fs::remove(gate());
        });
        click(MainFrame::ID_SIGN);
        watchSigningProgress({});
        fs::remove(gate().string() + ".waiting");

        EXPECT_TRUE(closeAsked);
        EXPECT_TRUE(keptDuringWork) << "the window stayed while the signature ran";
        ASSERT_TRUE(windowGone()) << "the window closes once the signature has ended";
        expectNoTemporaryFiles();
        const std::string log = env_.log();
        EXPECT_NE(log.find("velorisPdf: close requested while working; stopping the work first"), std::string::npos)
            << log;
        if (c.signedFile) {
            ASSERT_TRUE(fs::exists(target())) << log;
            const auto verdict = veloris::test::cli::verifySignedFile(target(), demoCardFolder() / "CAs.pem");
            EXPECT_EQ(verdict.pdfsigValid, 1) << verdict.details;
            EXPECT_EQ(verdict.opensslVerified, 1) << verdict.details;
            EXPECT_TRUE(verdict.qpdfClean) << verdict.details;
        } else {
            EXPECT_FALSE(fs::exists(target()));
            EXPECT_EQ(dialogs.shown, std::vector<std::string>{}) << "no PIN, no box";
            EXPECT_NE(log.find("velorisPdf: Signing cancelled"), std::string::npos) << log;
            EXPECT_EQ(log.find("velorisPdf: Start signing"), std::string::npos) << "the card was never asked";
        }
        // The close stored the form as a close by the user does.
        EXPECT_NE(readText(env_.settingsFile()).find("reason = string:Feierabend\n"), std::string::npos);
        veloris::test::writeText(env_.settingsFile(), "");
    }
}

TEST_F(WindowThreadsTest, sigtermDuringThePinDialogCancelsItAndClosesTheWindowCleanly) {
    Dialogs dialogs;
    dialogs.sigtermAtPin = true;
    openWindow();
    TerminationSignal termination([this] {
        if (frame_) frame_->Close(true);
        return true;
    });
    click(MainFrame::ID_SIGN);

    EXPECT_EQ(dialogs.shown, std::vector<std::string>{"pin"}) << "no error box after the cancelled PIN";
    ASSERT_TRUE(windowGone());
    EXPECT_FALSE(fs::exists(target()));
    expectNoTemporaryFiles();
    const std::string log = env_.log();
    EXPECT_NE(log.find("velorisPdf: close requested while working; stopping the work first"), std::string::npos)
        << log;
    EXPECT_NE(log.find("velorisPdf: Sign document returned with error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Successfully wrote file"), std::string::npos) << log;
    EXPECT_NE(readText(env_.settingsFile()).find("reason = string:Feierabend\n"), std::string::npos);
}

TEST_F(WindowThreadsTest, closingWhileTheCardIsReadAbandonsTheReadAndClosesTheWindow) {
    openWindow();
    stallingCard("C_GetSlotList");
    veloris::test::writeText(gate(), "closed");
    // The first thing the card read's wait serves.
    frame_->CallAfter([this] { frame_->Close(true); });
    click(MainFrame::ID_REFRESH);
    ASSERT_TRUE(windowGone());
    EXPECT_NE(env_.log().find("velorisPdf: Card read abandoned: the window closes"), std::string::npos) << env_.log();
    // The abandoned read ends when the card answers.
    fs::remove(gate());
    EXPECT_TRUE(veloris::test::waitUntil([] { return Norvik::veloris::app::cardReadsRunning() == 0; }));
}

}  // namespace
