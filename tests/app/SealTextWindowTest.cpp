// The seal's texts in the window: the preview shows reason and location as
// they are typed, and a text that does not fit the seal even when drawn
// smaller is warned about before signing, with "Abbrechen" as the default.

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/mstream.h>

#include "app/PdfPreviewWindow.h"
#include "infra/Config.h"
#include "seal/SealRenderer.h"
#include "signing/SealFile.h"
#include "tests/app/SigningWindowFixture.h"

namespace {

using namespace veloris::test::app;

// Fixture that turns the visible signature on and points it at siegel.XML in the test's folder
// before each test, so every window opened later has a seal to preview and to sign with.
class SealTextWindowTest : public SigningFromWindowTest {
protected:
    void SetUp() override {
        SigningFromWindowTest::SetUp();
        // When the base fixture has skipped the test, nothing is written to the configuration.
        if (IsSkipped()) return;
        // The stored settings are loaded first so that saving back keeps every other value; only
        // the two signature fields change.
        Norvik::Settings settings;
        settings.load(Norvik::Config::instance());
        settings.signature.isVisible = true;
        settings.signature.sigXMLPath = (env_.dir() / "siegel.XML").string();
        settings.save(Norvik::Config::instance());
    }

    // The seal as the window must show it for these texts, decoded as the
    // preview decodes it.
    wxImage expectedSeal(const std::string& reason, const std::string& location) {
        // std::get throws if the seal file could not be loaded, so a broken siegel.XML ends the
        // test with an exception rather than a wrongly rendered comparison image.
        const auto loaded = Norvik::veloris::signing::loadSealFile((env_.dir() / "siegel.XML").string());
        const auto& seal = std::get<Norvik::veloris::SealDescriptor>(loaded);
        const std::vector<std::uint8_t> jpeg =
            Norvik::veloris::renderSeal({"Erika Mustermann", reason, location}, seal).toJpeg();
        wxMemoryInputStream stream(jpeg.data(), jpeg.size());
        return wxImage(stream, wxBITMAP_TYPE_JPEG);
    }

    // The rows above the time line (which moves on with the clock) alike.
    static bool sameAboveTheTime(const wxImage& a, const wxImage& b) {
        // A failed decode or a size mismatch counts as different, so std::equal only runs on two
        // buffers of equal length.
        if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
        const std::size_t rows = 170;
        // Three bytes per RGB pixel: for a seal 400 pixels wide, the first 170 × 400 × 3 = 204000
        // bytes are compared, and the rows below, with the time, are ignored.
        return std::equal(a.GetData(), a.GetData() + rows * a.GetWidth() * 3, b.GetData());
    }
};

// The preview is checked straight after each SetValue, with no event loop run in between, so it
// must follow the text fields at once.
TEST_F(SealTextWindowTest, thePreviewShowsReasonAndLocationAsTheyAreTyped) {
    DialogAnswers answers;
    MainFrame& frame = openWindow(document());
    // Without a seal in the preview the image comparisons below would fail for an unrelated
    // reason; the dialogs shown, if any, are printed.
    ASSERT_TRUE(frame.preview()->geometry().hasSeal()) << answers.all();
    control<wxTextCtrl>("reasonField").SetValue("Freigabe");
    control<wxTextCtrl>("locationField").SetValue("Bremen");
    EXPECT_TRUE(sameAboveTheTime(frame.preview()->sealImage(), expectedSeal("Freigabe", "Bremen")));
    // This longer reason is the one the next test expects to fit only when drawn smaller.
    control<wxTextCtrl>("reasonField").SetValue("Zustimmung zum Rahmenvertrag Nr. 2024-117");
    EXPECT_TRUE(sameAboveTheTime(frame.preview()->sealImage(),
                                 expectedSeal("Zustimmung zum Rahmenvertrag Nr. 2024-117", "Bremen")));
    EXPECT_TRUE(answers.shown.empty()) << answers.all();
}

TEST_F(SealTextWindowTest, aTextTooLongForTheSealIsWarnedAboutBeforeSigning) {
    const std::string tooLong =
        "Zustimmung zum Rahmenvertrag Nr. 2024-117 samt Anlagen 1 bis 4 in der Fassung vom 3. März 2025";
    struct Case {
        const char* what;
        std::string reason;
        // The answers queued for message boxes, one per box in order; the fitting case needs none.
        std::deque<int> buttons;
        bool warned;
        bool signs;
    };
    const Case cases[] = {
        {"fits when drawn smaller: no warning", "Zustimmung zum Rahmenvertrag Nr. 2024-117", {}, false, true},
        {"too long, cancelled", tooLong, {wxID_NO}, true, false},
        {"too long, signed anyway", tooLong, {wxID_YES}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The output of the previous case is removed so the existence check below reflects this
        // case alone.
        fs::remove(env_.dir() / "x-signed.pdf");
        DialogAnswers answers;
        answers.buttons = c.buttons;
        // One PIN is queued and taken only when the card is asked, so an empty queue afterwards
        // means signing went ahead.
        answers.pins = {kDemoPin};
        openWindow(document());
        control<wxCheckBox>("convertCheck").SetValue(false);
        control<wxTextCtrl>("reasonField").SetValue(wxString::FromUTF8(c.reason.c_str()));
        click(MainFrame::ID_SIGN);
        // Every case shows at least one dialog; only in the warned cases must the first one be the
        // fit warning.
        ASSERT_FALSE(answers.shown.empty());
        const ShownDialog& first = answers.shown.front();
        EXPECT_EQ(first.text == "Der Text passt nicht vollständig in das Siegel.", c.warned) << answers.all();
        if (c.warned) {
            // wxNO_DEFAULT makes "No" the default button, so pressing Return cancels instead of
            // signing.
            EXPECT_TRUE(first.style & wxNO_DEFAULT) << "Return does not sign";
        }
        EXPECT_EQ(fs::exists(env_.dir() / "x-signed.pdf"), c.signs) << answers.all();
        EXPECT_EQ(answers.pins.empty(), c.signs) << "the card is asked only when signing";
        // Closing after each case makes the next openWindow start from a fresh window.
        closeWindow();
    }
}

}  // namespace
