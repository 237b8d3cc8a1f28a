// The window in English and in German: which language the start-up picks
// from the environment and the setting, and the real window's labels,
// menus and preview hint under each, through the built catalogue.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/MainFrame.h"
#include "app/SignerListing.h"
#include "app/ToolkitLanguage.h"
#include "app/WindowLanguage.h"
#include "app/Translate.h"
#include "signing/ApplicationSession.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowTestBase.h"

namespace {

using namespace veloris::test::app;
using Norvik::veloris::app::chooseWindowLanguage;
using Norvik::veloris::app::WindowLanguage;
using Norvik::veloris::signing::ApplicationSession;
using veloris::test::ScopedEnv;

// Each case hands chooseWindowLanguage a setting and a lookup over its own map, so no real
// variable is read. A setting naming en or de in any case wins; otherwise the first non-empty
// variable decides, LANGUAGE ahead of LC_ALL and LC_ALL or LC_MESSAGES ahead of LANG. A German
// locale of any region gives German; anything else, or nothing set, gives English.
TEST(WindowLanguage, theSettingWinsThenTheFirstLanguageVariableSet) {
    struct Case {
        const char* what;
        std::string setting;
        std::map<std::string, std::string> environment;
        WindowLanguage expected;
    };
    const Case cases[] = {
        {"German locale", "", {{"LANG", "de_DE.UTF-8"}}, WindowLanguage::german},
        {"Austrian locale", "", {{"LANG", "de_AT@euro"}}, WindowLanguage::german},
        {"C locale", "", {{"LANG", "C.UTF-8"}}, WindowLanguage::english},
        {"French locale", "", {{"LANG", "fr_FR.UTF-8"}}, WindowLanguage::english},
        {"nothing set", "", {}, WindowLanguage::english},
        {"LC_ALL before LANG", "", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, WindowLanguage::english},
        {"LC_MESSAGES before LANG", "", {{"LC_MESSAGES", "de_CH.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, WindowLanguage::german},
        {"LANGUAGE first", "", {{"LANGUAGE", "de:en"}, {"LC_ALL", "C.UTF-8"}}, WindowLanguage::german},
        {"empty LANGUAGE is skipped", "", {{"LANGUAGE", ""}, {"LANG", "de_DE.UTF-8"}}, WindowLanguage::german},
        {"setting en on a German desktop", "en", {{"LANG", "de_DE.UTF-8"}}, WindowLanguage::english},
        {"setting DE on an English desktop", "DE", {{"LANG", "en_US.UTF-8"}}, WindowLanguage::german},
        {"an unknown setting follows the desktop", "fr", {{"LANG", "de_DE.UTF-8"}}, WindowLanguage::german},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns nullptr for a name the case does not set. The pointer refers into the case's
        // map, which outlives the call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(chooseWindowLanguage(c.setting, lookup), c.expected);
    }
}

// Builds the real MainFrame with the built catalogue and checks the texts the user sees under each
// language.
class WindowLanguageTest : public WindowTestBase {
protected:
    void SetUp() override {
        // Without a display the toolkit cannot start, so the test is skipped rather than failed.
        if (!startToolkit()) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        session_ = std::make_unique<ApplicationSession>("test");
    }

    // The window is closed while the session still exists, and the session is dropped only
    // afterwards.
    void TearDown() override {
        if (frame_) closeWindow();
        session_.reset();
        // The other tests read the German texts.
        useWindowLanguage("de");
    }

    // The window started under LANG=lang (no other language variable).
    MainFrame& openUnder(const char* lang) {
        // Clearing the three variables that come before LANG leaves LANG alone to decide. The
        // guards live until openUnder returns, so the window is built while they hold.
        const ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
            messages("LC_MESSAGES", std::nullopt), base("LANG", std::string(lang));
        // An empty setting lets chooseWindowLanguage fall through to the environment set just
        // above.
        useWindowLanguage("");
        frame_ = new MainFrame(wxEmptyString, CommandLineRequest{});
        frame_->Show();
        // Runs the toolkit's pending events so the shown window is laid out before its labels are
        // read.
        wxYield();
        return *frame_;
    }

    std::vector<wxString> menuTitles() {
        std::vector<wxString> titles;
        wxMenuBar* bar = frame_->GetMenuBar();
        // GetMenuLabel keeps the & mnemonic markers, so the expected titles carry them too, as in
        // "&File".
        for (std::size_t i = 0; i < bar->GetMenuCount(); ++i) titles.push_back(bar->GetMenuLabel(i));
        return titles;
    }

    AppEnvironment env_;
    std::unique_ptr<ApplicationSession> session_;
};

TEST_F(WindowLanguageTest, underCUtf8TheWindowSpeaksEnglish) {
    openUnder("C.UTF-8");
    EXPECT_EQ(windowLanguage(), WindowLanguage::english);
    EXPECT_EQ(menuTitles(), (std::vector<wxString>{"&File", "&View", "&Help"}));
    EXPECT_EQ(control<wxButton>("signButton").GetLabel(), "&Sign");
    EXPECT_EQ(control<wxCheckBox>("visibleCheck").GetLabel(), "visible signature");
    EXPECT_EQ(control<wxCheckBox>("convertCheck").GetLabel(), "Convert PDF to a secure format");
    EXPECT_EQ(control<wxStaticText>("pageCountLabel").GetLabel(), "of 1");
    EXPECT_EQ(control<wxChoice>("viewChoice").GetString(0), "Fit Page");
    EXPECT_EQ(control<wxChoice>("fieldChoice").GetString(0), "no field (new field)");
    // An umlaut in the German text: found through its UTF-8 bytes.
    EXPECT_EQ(control<wxCheckBox>("timestampCheck").GetLabel(), "Add timestamp");
    EXPECT_EQ(control<wxButton>("zoomInButton").GetToolTipText(), "Zoom In");
    // The card's reasons as well ("Karte testen" in the settings shows them).
    const std::filesystem::path notALibrary = env_.dir() / "kein-modul.so";
    // A text file stands where a PKCS#11 library is expected, so loading it must fail and yield a
    // reason text.
    veloris::test::writeText(notALibrary, "no library\n");
    namespace app = Norvik::veloris::app;
    const app::SignerList unreadable =
        app::listSigners(frame_->settings(), notALibrary.string(), true, app::cardReadLimit());
    // Only the beginning is compared, so the reason may carry further detail; English here shows
    // that the card's reasons are translated along with the window.
    EXPECT_TRUE(unreadable.problem.starts_with("the PKCS#11 module cannot be loaded")) << unreadable.problem;
}

TEST_F(WindowLanguageTest, underDeDeTheWindowSpeaksGerman) {
    openUnder("de_DE.UTF-8");
    EXPECT_EQ(windowLanguage(), WindowLanguage::german);
    EXPECT_EQ(menuTitles(), (std::vector<wxString>{"&Datei", "&Ansicht", "&Hilfe"}));
    EXPECT_EQ(control<wxButton>("signButton").GetLabel(), "&Signieren");
    // Built from UTF-8 so that ü is a single character, matching the catalogue's text whatever
    // encoding the source is read in.
    EXPECT_EQ(control<wxCheckBox>("timestampCheck").GetLabel(), wxString::FromUTF8("Zeitstempel hinzufügen"));
    EXPECT_EQ(control<wxStaticText>("pageCountLabel").GetLabel(), "von 1");
    // Texts that are also the toolkit's English ones stay ours.
    for (const char* label : {"Zoom", "Error"}) EXPECT_EQ(_(label), label);
    // A control labelled "Zoom" exists in the German window, so the untranslated label is what the
    // user actually sees.
    EXPECT_NE(wxWindow::FindWindowByLabel("Zoom", frame_), nullptr);
}

}  // namespace
