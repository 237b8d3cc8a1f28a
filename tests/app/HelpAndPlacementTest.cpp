// Help menu and window placement as a new user meets them: the manual
// in the window's language, the manual without a PDF viewer says so and
// where the manual lies, the about box
// names the version and closes with the toolkit's "OK", and a window stored
// off the screen comes back on it.

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include <chrono>
#include <fstream>

#include "infra/Config.h"
#include "tests/app/SigningWindowFixture.h"

namespace {

using namespace veloris::test::app;
using veloris::test::ScopedEnv;

// An xdg-open that finds no program, first on PATH for the test.
class NoPdfViewer {
public:
    NoPdfViewer() : path_("PATH", dir_.path().string() + ":" + std::getenv("PATH")) {
        veloris::test::writeText(dir_ / "xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    }

private:
    veloris::test::TempDir dir_;
    ScopedEnv path_;
};

TEST_F(SigningFromWindowTest, theManualWithoutAPdfViewerSaysWhereItLies) {
    // The manual beside the running program (the test program's folder).
    const fs::path manual = fs::path(manualPath(Norvik::veloris::app::WindowLanguage::german));
    const bool made = !fs::exists(manual);
    if (made) veloris::test::writeText(manual, "%PDF-1.4\n");
    NoPdfViewer noViewer;
    DialogAnswers answers;
    openWindow(document());
    wxCommandEvent menu(wxEVT_MENU, MainFrame::ID_MANUAL);
    frame_->GetEventHandler()->ProcessEvent(menu);
    // The opener is not waited for: its end arrives as an event.
    waitUntil([&] {
        wxYield();
        return !answers.shown.empty();
    }, std::chrono::seconds(30));
    if (made) fs::remove(manual);
    ASSERT_EQ(answers.shown.size(), 1u) << answers.all();
    const std::string& text = answers.shown[0].text;
    // Which warning depends on what the desktop knows of PDF files; each
    // names the manual's place.
    EXPECT_TRUE(text.ends_with("\nDas Handbuch liegt unter: " + manual.string())) << text;

    // Where the desktop names a program, xdg-open is not waited for: its
    // failure arrives later and is reported then.
    int status = 0;
    ASSERT_TRUE(launchOpener(frame_, wxString::FromUTF8(manual.string().c_str()), [&status](int s) { status = s; }));
    waitUntil([&] {
        wxYield();
        return status != 0;
    }, std::chrono::seconds(30));
    EXPECT_EQ(status, 3);
}

// An English window opens the English manual where it is installed and
// the German one where it is not; a German window always the German one.
TEST(ManualPlace, theWindowsLanguageChoosesTheManualWhereThereIsOne) {
    using Norvik::veloris::app::WindowLanguage;
    const fs::path german = manualPath(WindowLanguage::german);
    EXPECT_EQ(german.filename(), "velorisPDF_handbuch.pdf");
    const fs::path english = german.parent_path() / "velorisPDF_manual.pdf";
    const bool made = !fs::exists(english);
    if (made) veloris::test::writeText(english, "%PDF-1.4\n");
    const fs::path chosen = manualPath(WindowLanguage::english);
    const fs::path germanWindow = manualPath(WindowLanguage::german);
    if (made) fs::remove(english);
    EXPECT_EQ(chosen, english);
    EXPECT_EQ(germanWindow, german);
    if (made) EXPECT_EQ(fs::path(manualPath(WindowLanguage::english)), german);
}

TEST_F(SigningFromWindowTest, theAboutBoxNamesTheVersionAndClosesWithOk) {
    openWindow({});
    CAboutDialog about(frame_, "Veloris PDF");
    auto* version = dynamic_cast<wxStaticText*>(about.FindWindow("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetLabel(), "Version " VELORIS_VERSION);
    auto* ok = dynamic_cast<wxButton*>(about.FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr) << "the toolkit's own OK button";
    EXPECT_EQ(wxStripMenuCodes(ok->GetLabel()), "OK");
    about.CallAfter([&about] {
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(about.FindWindow(wxID_OK));
        about.FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(press);
    });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
}

TEST_F(SigningFromWindowTest, aWindowStoredOffTheScreenComesBackOnIt) {
    const wxRect screen = wxDisplay(0u).GetClientArea();
    struct Case {
        const char* what;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"at the bottom edge", 100, screen.GetBottom() - 20, 900, 700},
        {"beyond the right edge", screen.GetRight() + 500, 50, 900, 700},
        {"above and left of the screen", -3000, -3000, 900, 700},
        {"larger than the screen", 0, 0, screen.width + 400, screen.height + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Norvik::Settings settings;
            settings.load(Norvik::Config::instance());
            settings.window = {};
            settings.window.x = c.x;
            settings.window.y = c.y;
            settings.window.w = c.w;
            settings.window.h = c.h;
            settings.save(Norvik::Config::instance());
        }
        openWindow({});
        const wxRect placed(frame_->GetPosition(), frame_->GetSize());
        EXPECT_TRUE(screen.Contains(placed)) << placed.x << "," << placed.y << " " << placed.width << "x"
                                             << placed.height;
        closeWindow();
    }
}

}  // namespace
