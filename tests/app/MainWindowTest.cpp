// The main window with the real toolkit under the virtual X server and the
// real demo card, driven through its own handlers: first start, signer
// list, command line, settings round trip across a close and a new start,
// the preview's mouse handling, and the dialogs' remembered answers.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/config.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/MainFrame.h"
#include "app/PdfPreviewWindow.h"
#include "infra/Config.h"
#include "signing/ApplicationSession.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestBase.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;
using Norvik::Config;
using Norvik::Settings;
using Norvik::veloris::signing::ApplicationSession;
using veloris::test::readText;
using veloris::test::ScopedEnv;

class MainWindowTest : public WindowTestBase {
protected:
    void SetUp() override {
        if (!startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        ASSERT_TRUE(demoCardError().empty()) << demoCardError();
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", document());
        // Each test starts with no remembered answers of an earlier one.
        delete wxConfigBase::Set(nullptr);
        startSession();
    }

    void TearDown() override {
        if (frame_) closeWindow();
        session_.reset();
        delete wxConfigBase::Set(nullptr);
    }

    // A program start as far as the window needs it: settings, log, store.
    void startSession() { session_ = std::make_unique<ApplicationSession>("test"); }

    MainFrame& openWindow(const CommandLineRequest& request = {}) {
        frame_ = new MainFrame(wxEmptyString, request);
        frame_->Show();
        wxYield();
        return *frame_;
    }


    // Settings written into the store before the window starts.
    void storeSettings(const std::function<void(Settings&)>& change) {
        Settings settings;
        settings.load(Config::instance());
        change(settings);
        settings.save(Config::instance());
    }



    fs::path document() const { return env_.dir() / "x.pdf"; }

    AppEnvironment env_;
    std::unique_ptr<ApplicationSession> session_;
};

TEST_F(MainWindowTest, firstStartShowsTheTitleTheStoredDefaultsAndTheDemoSigner) {
    MainFrame& frame = openWindow();
    EXPECT_EQ(frame.GetTitle(), "Veloris PDF 1.11.14.11");
    EXPECT_EQ(frame.GetPosition(), wxPoint(50, 50));
    EXPECT_EQ(frame.GetSize(), wxSize(1024, 768));
    EXPECT_TRUE(control<wxRadioButton>("qualifiedRadio").GetValue());
    EXPECT_FALSE(control<wxRadioButton>("advancedRadio").GetValue());
    EXPECT_FALSE(control<wxCheckBox>("visibleCheck").GetValue());
    EXPECT_EQ(control<wxCheckBox>("convertCheck").GetValue(), frame.settings().signature.doConvert);
    EXPECT_EQ(control<wxSpinCtrl>("zoomSpin").GetValue(), 50);
    EXPECT_FALSE(control<wxButton>("signButton").IsEnabled()) << "no document yet";
    EXPECT_TRUE(frame.IsEnabled());
    EXPECT_TRUE(control<wxBitmapButton>("refreshButton").IsShown());
    EXPECT_TRUE(control<wxTextCtrl>("documentField").GetValue().empty());

    // The signer list reads like veloris-sign --list on the same card.
    // (In its own folders: its start would rotate this session's log.)
    const auto listed = veloris::test::run({(veloris::test::binaryDir() / "bin/veloris-sign").string(), "--list"}, {},
                                           {"APPDATA=" + (env_.dir() / "cli").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const wxChoice& signers = control<wxChoice>("signerChoice");
    ASSERT_EQ(signers.GetCount(), 1u);
    EXPECT_EQ(signers.GetString(0).utf8_string() + "\n", listed.out);
    EXPECT_TRUE(listed.out.starts_with("Erika Mustermann (0x")) << listed.out;
    EXPECT_EQ(signers.GetSelection(), 0);
    EXPECT_EQ(frame.signerInfo().signer, "Erika Mustermann");

    closeWindow();
    session_.reset();  // the log is complete once closed
    const std::string log = env_.log();
    EXPECT_LT(log.find("velorisPdf: Init on PLATFORM_LINUX"), log.find("velorisPdf: updateSlots")) << log;
}

TEST_F(MainWindowTest, withoutACardTheListIsEmptyAndRefreshKeepsSigningOff) {
    // A module named by the user is never replaced by the proxy: no card.
    ScopedEnv module("VELORIS_PKCS11_MODULE", (env_.dir() / "no-such-module.so").string());
    CommandLineRequest request;
    request.startedWithDocument = true;
    request.documentPath = document().string();
    MainFrame& frame = openWindow(request);

    EXPECT_EQ(control<wxChoice>("signerChoice").GetCount(), 0u);
    EXPECT_EQ(control<wxChoice>("signerChoice").GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(frame.signerInfo().signer, "Uninitialisiert");
    EXPECT_FALSE(control<wxButton>("signButton").IsEnabled()) << "a document but no signer";

    click(MainFrame::ID_REFRESH);
    EXPECT_FALSE(control<wxButton>("signButton").IsEnabled());
    EXPECT_TRUE(frame.IsEnabled()) << "the form is back after the card was read";
}

TEST_F(MainWindowTest, theCommandLineOpensTheDocumentWithItsTargetAndFillsTheGivenOptions) {
    CommandLineRequest request;
    request.startedWithDocument = true;
    request.documentPath = document().string();
    request.hasTarget = true;
    request.targetValue = (env_.dir() / "y.pdf").string();
    request.hasReason = true;
    request.reasonValue = wxString::FromUTF8("Prüfung");
    request.nonQualifiedGiven = true;
    MainFrame& frame = openWindow(request);

    EXPECT_EQ(control<wxTextCtrl>("documentField").GetValue(), document().string());
    EXPECT_EQ(control<wxTextCtrl>("targetField").GetValue(), (env_.dir() / "y.pdf").string());
    EXPECT_EQ(control<wxTextCtrl>("reasonField").GetValue(), wxString::FromUTF8("Prüfung"));
    EXPECT_TRUE(control<wxRadioButton>("advancedRadio").GetValue());
    EXPECT_TRUE(frame.preview()->hasPage());
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetMax(), 3) << "the sample contract has three pages";
    EXPECT_TRUE(control<wxButton>("signButton").IsEnabled()) << "a document and a signer";
}

TEST_F(MainWindowTest, formAndPlacementSurviveACloseAndANewStart) {
    openWindow();
    control<wxTextCtrl>("reasonField").SetValue("Freigabe");
    control<wxTextCtrl>("locationField").SetValue(wxString::FromUTF8("München"));
    control<wxRadioButton>("advancedRadio").SetValue(true);
    control<wxCheckBox>("convertCheck").SetValue(true);
    control<wxSpinCtrl>("zoomSpin").SetValue(40);
    frame_->Move(120, 80);
    frame_->SetSize(900, 700);
    wxYield();
    closeWindow();

    const std::string stored = readText(env_.settingsFile());
    for (const char* line : {"reason = string:Freigabe", "qual = boolean:false", "convert = boolean:true",
                             "zoom = integer:40", "x = integer:120", "y = integer:80", "w = integer:900",
                             "h = integer:700"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(stored.find(std::string(line) + "\n"), std::string::npos) << stored;
    }

    // A new start of the program: a fresh session reads the store again.
    session_.reset();
    startSession();
    MainFrame& again = openWindow();
    EXPECT_EQ(control<wxTextCtrl>("reasonField").GetValue(), "Freigabe");
    EXPECT_EQ(control<wxTextCtrl>("locationField").GetValue(), wxString::FromUTF8("München"));
    EXPECT_TRUE(control<wxRadioButton>("advancedRadio").GetValue());
    EXPECT_TRUE(control<wxCheckBox>("convertCheck").GetValue());
    EXPECT_EQ(control<wxSpinCtrl>("zoomSpin").GetValue(), 40);
    EXPECT_EQ(again.GetPosition(), wxPoint(120, 80));
    EXPECT_EQ(again.GetSize(), wxSize(900, 700));
}

TEST_F(MainWindowTest, theSealIsDraggedAndZoomedWithTheMouseAndTheWheelStepsPages) {
    storeSettings([](Settings& s) {
        s.signature.isVisible = true;
        s.signature.sigXMLPath = (veloris::test::sourceDir() / "examples/siegel-vorlage.xml").string();
        s.signature.xpos = 10;
        s.signature.ypos = 20;
        s.signature.zoom = 50;
    });
    CommandLineRequest request;
    request.startedWithDocument = true;
    request.documentPath = document().string();
    openWindow(request);
    PdfPreviewWindow& preview = *frame_->preview();
    ASSERT_TRUE(preview.hasPage());
    ASSERT_TRUE(preview.showSeal());
    ASSERT_TRUE(preview.geometry().hasSeal()) << env_.log();
    preview.Refresh();
    wxYield();

    const auto send = [&](wxEventType type, int x, int y, bool leftDown, int rotation = 0) {
        wxMouseEvent event(type);
        event.SetEventObject(&preview);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = leftDown;
        event.m_wheelRotation = rotation;
        event.m_wheelDelta = 120;
        preview.GetEventHandler()->ProcessEvent(event);
    };
    const double scale = preview.scale();
    const int x = preview.geometry().originX() + static_cast<int>(preview.sealX() * scale) + 2;
    const int y = preview.geometry().originY() + static_cast<int>(preview.sealY() * scale) + 2;
    const double startX = preview.sealX();
    const double startY = preview.sealY();

    send(wxEVT_LEFT_DOWN, x, y, true);
    send(wxEVT_MOTION, x + 30, y + 20, true);
    send(wxEVT_LEFT_UP, x + 30, y + 20, false);
    EXPECT_NEAR(preview.sealX(), startX + 30 / scale, 1e-9);
    EXPECT_NEAR(preview.sealY(), startY + 20 / scale, 1e-9);
    // Moving without a drag started on the seal changes nothing.
    send(wxEVT_MOTION, x + 90, y + 90, true);
    EXPECT_NEAR(preview.sealX(), startX + 30 / scale, 1e-9);

    // The wheel over the seal zooms, and the zoom field follows.
    send(wxEVT_MOUSEWHEEL, x + 32, y + 22, false, 120);
    EXPECT_NEAR(preview.zoom(), 0.512, 1e-9);
    EXPECT_EQ(control<wxSpinCtrl>("zoomSpin").GetValue(), 51);

    // Outside the seal it turns the pages, turned down the next one, not
    // past the last one.
    const int outsideX = preview.geometry().originX() + 1;
    const int outsideY = preview.geometry().originY() + static_cast<int>(preview.geometry().pageHeight() * scale) - 2;
    ASSERT_FALSE(preview.geometry().hits(outsideX, outsideY));
    send(wxEVT_MOUSEWHEEL, outsideX, outsideY, false, -120);
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 2);
    send(wxEVT_MOUSEWHEEL, outsideX, outsideY, false, -120);
    send(wxEVT_MOUSEWHEEL, outsideX, outsideY, false, -120);
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 3);
    send(wxEVT_MOUSEWHEEL, outsideX, outsideY, false, 120);
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 2);

    // The seal's place reaches the settings as whole percentages at close.
    const double left = preview.sealLeftPercent();
    closeWindow();
    EXPECT_NE(readText(env_.settingsFile()).find("xpos = integer:" + std::to_string(static_cast<int>(left)) + "\n"),
              std::string::npos);
}

// Answers the question once it is shown, through the dialog's own buttons.
void answerWhenShown(CDontShowDialog& dialog, bool tick, int button, bool& shown) {
    dialog.CallAfter([&dialog, tick, button, &shown] {
        if (!dialog.IsModal()) return;  // asked without showing
        shown = true;
        auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(CDontShowDialog::ID_DONT_ASK_AGAIN));
        if (box) box->SetValue(tick);
        wxWindow* pressed = dialog.FindWindow(button);
        wxCommandEvent event(wxEVT_BUTTON, button);
        event.SetEventObject(pressed);
        pressed->GetEventHandler()->ProcessEvent(event);
    });
}

TEST_F(MainWindowTest, theQuestionRemembersItsAnswerOnlyWhenTicked) {
    struct Case {
        const char* what;
        bool tick;
        int button;
        long answer;
        long stored;  // -1: nothing stored
    };
    const Case cases[] = {
        // "Nein" without the box: answered, nothing remembered.
        {"no, not ticked", false, wxID_CANCEL, kAnswerNo, -1},
        // "Ja" without the box: answered, nothing remembered.
        {"yes, not ticked", false, wxID_OK, kAnswerYes, -1},
        // "Nein" ticked: 5104 remembered.
        {"no, ticked", true, wxID_CANCEL, kAnswerNo, kAnswerNo},
        // "Ja" ticked: 5103 remembered.
        {"yes, ticked", true, wxID_OK, kAnswerYes, kAnswerYes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxConfigBase::Get()->DeleteAll();
        delete wxConfigBase::Set(nullptr);
        CDontShowDialog dialog(nullptr, "Frage");
        bool shown = false;
        answerWhenShown(dialog, c.tick, c.button, shown);
        EXPECT_EQ(dialog.ask(kOpenSignedKey, "Signatur erfolgreich ! Wollen sie das signierte PDF ansehen?"), c.answer);
        EXPECT_TRUE(shown);
        EXPECT_EQ(wxConfigBase::Get()->ReadLong(kOpenSignedKey, -1), c.stored);
    }
    // The remembered answer lives in the product's configuration folder.
    EXPECT_EQ(rememberedAnswersFile(), (env_.dir() / "config/Norvik GmbH/Veloris PDF/Veloris PDF.conf").string());
    EXPECT_NE(readText(rememberedAnswersFile().utf8_string()).find("OpenSigned=5103"), std::string::npos);
}

TEST_F(MainWindowTest, aStoredAnswerIsGivenWithoutAsking) {
    struct Case {
        const char* what;
        long stored;
        bool opens;
    };
    const Case cases[] = {
        // Remembered yes: the signed file opens at once.
        {"yes", kAnswerYes, true},
        // Remembered no: nothing opens.
        {"no", kAnswerNo, false},
        // Any other value suppresses the question and counts as no.
        {"other", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxConfigBase::Get()->Write(kOpenSignedKey, c.stored);
        CDontShowDialog dialog(nullptr, "Frage");
        bool shown = false;
        // Should the dialog show after all, the answer ends it (and fails the test).
        answerWhenShown(dialog, false, wxID_CANCEL, shown);
        EXPECT_EQ(dialog.ask(kOpenSignedKey, "Frage?"), c.stored);
        EXPECT_FALSE(shown);
        wxTheApp->ProcessPendingEvents();  // the unused answer
        EXPECT_EQ(askOpenSigned(nullptr), c.opens);
    }
}

TEST_F(MainWindowTest, aboutBoxAndPleaseWaitCarryTheirTextsAndPicture) {
    MainFrame& frame = openWindow();
    CAboutDialog about(&frame, "Veloris PDF");
    EXPECT_EQ(about.GetTitle(), wxString::FromUTF8("Über Veloris PDF"));
    bool pictureFound = false;
    for (wxWindow* child : about.GetChildren())
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
            pictureFound = true;
            EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(215, 150));
            EXPECT_TRUE(picture->GetBitmap().HasAlpha());
        }
    EXPECT_TRUE(pictureFound);

    PleaseWait wait(&frame);
    EXPECT_EQ(wait.GetTitle(), "Bitte warten");
    EXPECT_FALSE(wait.IsShown()) << "the window shows it when it reads the card";
}

}  // namespace
