// Signing from the window with the real toolkit under the virtual X server
// and the real demo card, driven through the window's own handlers. Every
// modal dialog the window opens is answered by a hook installed for the
// test (SigningWindowFixture.h), which also records what each dialog said;
// each signed file is checked by pdfsig, openssl cms and qpdf.

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>

#include <libintl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <functional>
#include <regex>

#include "app/PdfPreviewWindow.h"
#include "app/SigningProgress.h"
#include "infra/Config.h"
#include "tests/app/SigningWindowFixture.h"
#include "tests/cli/TestTsa.h"
#include "token/TrustedCertStore.h"
#include "verify/DocumentVerification.h"

namespace {

using namespace veloris::test::app;
using veloris::test::readText;
using veloris::test::ScopedEnv;

// The numbers of the last "/Rect [...]" in the file (the seal's widget).
std::vector<double> lastRect(const std::string& pdf) {
    // Captures the four numbers of a /Rect array, allowing any whitespace; static, so it is
    // compiled once for every call.
    static const std::regex rect(R"(/Rect\s*\[\s*([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s*\])");
    std::vector<double> found;
    // Each match overwrites found, so the last /Rect in the text is what remains; the result is
    // empty if there is none.
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), rect); it != std::sregex_iterator(); ++it)
        found = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
    return found;
}

TEST_F(SigningFromWindowTest, theWholePathPlacesTheSealSignsWithTheDialogsPinAndLoadsTheSignedFile) {
    DialogAnswers answers;
    // Answers are used in order: this YES answers the visible-signing question that the template
    // drop raises.
    answers.buttons = {wxID_YES};  // "Wollen sie das PDF sichtbar signieren?"
    answers.pins = {kDemoPin};
    MainFrame& frame = openWindow(document());
    const fs::path target = env_.dir() / "x-signed.pdf";
    // The proposed target is the document's stem with "-signed.pdf", in the same folder.
    ASSERT_EQ(field("targetField"), target.string());

    // Through the pages: the last one, then back to the second.
    click(MainFrame::ID_LAST_PAGE);
    // The test document has three pages, so the last page is 3.
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 3);
    auto& page = control<wxSpinCtrl>("pageSpin");
    page.SetValue(2);
    // SetValue does not fire wxEVT_SPINCTRL, so the event is sent by hand to run the window's page
    // handler, as a user's change would.
    wxSpinEvent spin(wxEVT_SPINCTRL, MainFrame::ID_PAGE);
    spin.SetEventObject(&page);
    page.GetEventHandler()->ProcessEvent(spin);
    EXPECT_EQ(page.GetValue(), 2);

    // A dropped template switches the visible signature on after the question.
    EXPECT_TRUE(drop({(env_.dir() / "siegel.XML").string()}));
    ASSERT_TRUE(answers.saw("Wollen sie das PDF sichtbar signieren?")) << answers.all();
    EXPECT_TRUE(control<wxCheckBox>("visibleCheck").GetValue());
    EXPECT_EQ(field("sealField"), (env_.dir() / "siegel.XML").string());
    PdfPreviewWindow& preview = *frame.preview();
    // The seal must be loaded before placeSeal can move it.
    ASSERT_TRUE(preview.geometry().hasSeal());

    // The seal to a known place on page 2: its corner at 10 % / 20 % of the page.
    const auto& g = preview.geometry();
    // Places the seal corner in the preview's page units; the edges are then read back as
    // percentages, not derived here, so the test holds wherever the window puts the rest of the
    // seal.
    preview.placeSeal(0.10 * g.pageWidth(), 0.20 * g.pageHeight());
    const double left = preview.sealLeftPercent(), right = preview.sealRightPercent();
    const double top = preview.sealTopPercent(), bottom = preview.sealBottomPercent();

    control<wxTextCtrl>("reasonField").SetValue("Freigabe");
    control<wxTextCtrl>("locationField").SetValue("Bremen");
    // Without conversion the written file is the source plus an appended signature part, which the
    // /Rect check below relies on.
    control<wxCheckBox>("convertCheck").SetValue(false);
    click(MainFrame::ID_SIGN);

    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
    expectValid(target);
    // The PIN dialog named the card; the question after success was asked.
    ASSERT_EQ(answers.shown.size(), 3u) << answers.all();
    EXPECT_EQ(answers.shown[1].kind, "pin");
    EXPECT_NE(answers.shown[1].text.find("Veloris Demo"), std::string::npos) << answers.shown[1].text;
    EXPECT_EQ(answers.shown[2].kind, "question");

    // The seal stands where it was placed: /Rect in points of the A4 page.
    const std::string written = readText(target);
    // Only the bytes after the source's size are searched, that is, the part signing appended, so
    // a /Rect already in the source cannot match.
    const std::vector<double> rect = lastRect(written.substr(fs::file_size(document())));
    ASSERT_EQ(rect.size(), 4u);
    // A4 in PDF points.
    const double width = 595.0, height = 842.0;
    EXPECT_NEAR(rect[0], left / 100 * width, 1.0);
    // PDF measures y from the bottom edge, so the window's percentage from the top is turned
    // around; for example, bottom = 30 gives 0.70 × 842 ≈ 589.4 points, with a tolerance of 1
    // point.
    EXPECT_NEAR(rect[1], (100 - bottom) / 100 * height, 1.0);
    EXPECT_NEAR(rect[2], right / 100 * width, 1.0);
    EXPECT_NEAR(rect[3], (100 - top) / 100 * height, 1.0);

    const std::string log = env_.log();
    EXPECT_NE(log.find("velorisPdf: Visible Signature"), std::string::npos);
    EXPECT_NE(log.find("velorisPdf: Successfully wrote file: " + target.string()), std::string::npos);
    // The PIN digits must appear nowhere in the log.
    EXPECT_EQ(log.find(kDemoPin), std::string::npos) << "the PIN never reaches the log";

    // The window now shows the signed file and proposes the next name.
    EXPECT_EQ(field("documentField"), target.string());
    // After signing, the signed file is the document, so its own name gets "-signed" appended
    // again.
    EXPECT_EQ(field("targetField"), (env_.dir() / "x-signed-signed.pdf").string());
    closeWindow();
    // closeWindow stores the settings; both folders are expected as this run's folder, each on a
    // line of its own.
    const std::string stored = readText(env_.settingsFile());
    EXPECT_NE(stored.find("Pdf Dir = string:" + env_.dir().path().string() + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Pdf OutDir = string:" + env_.dir().path().string() + "\n"), std::string::npos) << stored;
}

TEST_F(SigningFromWindowTest, anInvisibleSignatureOfTheArchivalCopyIsValidPdfA) {
    DialogAnswers answers;
    answers.pins = {kDemoPin};
    openWindow(document());
    // Conversion on: the signature is made over a PDF/A copy of the document.
    control<wxCheckBox>("convertCheck").SetValue(true);
    click(MainFrame::ID_SIGN);
    const fs::path target = env_.dir() / "x-signed.pdf";
    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
    expectValid(target);
    const std::string written = readText(target);
    // PDF/A-2b: the output intent and the XMP identification part 2, level B.
    EXPECT_NE(written.find("/GTS_PDFA1"), std::string::npos);
    // The XMP may write the part either as an element or as an attribute, and the regex accepts
    // both forms.
    EXPECT_TRUE(std::regex_search(written, std::regex(R"(pdfaid:part(>|=["'])2)")));
    EXPECT_TRUE(std::regex_search(written, std::regex(R"(pdfaid:conformance(>|=["'])B)")));
    EXPECT_NE(env_.log().find("velorisPdf: Non visible Signature"), std::string::npos);
}

// Cancelling during the conversion must stop everything before the card is ever asked.
TEST_F(SigningFromWindowTest, cancellingTheConversionWritesNothingAndNeverAsksTheCard) {
    DialogAnswers answers;
    answers.pins = {kDemoPin};
    openWindow(document());
    control<wxCheckBox>("convertCheck").SetValue(true);
    int turns = 0;
    // "Abbrechen" on the progress dialog at its first turn.
    watchSigningProgress([&turns](wxWindow* progress) {
        // Only the first progress turn presses Abbrechen; later calls just count, so turns > 0
        // proves that the watcher ran.
        if (turns++ > 0) return;
        wxWindow* cancel = progress->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr) << "the conversion can be cancelled";
        // A button event sent to the progress dialog's cancel button, as a click would send it.
        wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
        event.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(event);
    });
    click(MainFrame::ID_SIGN);
    // An empty function removes the watcher, so later dialogs in this process are not touched.
    watchSigningProgress({});
    EXPECT_GT(turns, 0);
    EXPECT_FALSE(fs::exists(env_.dir() / "x-signed.pdf"));
    // Temporary files are named with a leading dot; any such entry means an aborted write was not
    // cleaned up.
    for (const std::string& entry : veloris::test::folderEntries(env_.dir().path()))
        EXPECT_NE(entry.front(), '.') << "a temporary file left behind: " << entry;
    // No PIN dialog and no message box: the conversion was cancelled before the card was asked.
    EXPECT_TRUE(answers.shown.empty()) << "no PIN, no box: " << answers.all();
    const std::string log = env_.log();
    // The log shows that signing never started, only that it was cancelled.
    EXPECT_EQ(log.find("velorisPdf: Start signing"), std::string::npos);
    EXPECT_NE(log.find("velorisPdf: Signing cancelled"), std::string::npos);
    // The sign button is enabled again, so the window can still be used.
    EXPECT_TRUE(control<wxButton>("signButton").IsEnabled());
}

// Each refusal shows its box, writes nothing and leaves the window usable.
TEST_F(SigningFromWindowTest, refusalsShowTheirBoxAndLeaveNoFileBehind) {
    const std::string pdfFailed =
        "Die Signatur war nicht erfolgreich! Bei der PDF Verarbeitung ist ein Fehler aufgetreten.";
    const std::string cardFailed = "Die Signatur war nicht erfolgreich!\nFehler im Kartenzugriff.";
    const fs::path encrypted = env_.dir() / "geschuetzt.pdf";
    // Encrypts with an empty user password and a 256-bit key, so the file opens without a password
    // but is still encrypted, which the signer refuses.
    ASSERT_EQ(veloris::test::run({"qpdf", "--encrypt", "", "eigner", "256", "--", document().string(),
                                  encrypted.string()})
                  .exitCode,
              0);
    struct Case {
        const char* what;
        fs::path document;                       // empty: none opened
        std::function<void(SigningFromWindowTest&)> prepare;
        std::deque<int> buttons;
        std::deque<std::string> pins;
        std::string box;   // the last box's text
        std::string log;   // a line the log must hold; empty: none
        fs::path target;   // must not be written
    };
    const fs::path xSigned = env_.dir() / "x-signed.pdf";
    // Every case starts from a fresh window; the last case leaves x-signed.pdf behind on purpose,
    // and the check after the loop needs it, which is why it comes last.
    const Case cases[] = {
        {"no document", {}, nullptr, {}, {}, "Bitte wählen Sie ein Pdf Dokument zur Signatur aus.", "", xSigned},
        {"visible without a seal", document(), [](SigningFromWindowTest& t) { t.toggleVisible(true); }, {}, {},
         "Bitte wählen Sie ein Signatursiegel für die Signatur aus.", "", xSigned},
        {"empty output field", document(),
         [](SigningFromWindowTest& t) { t.control<wxTextCtrl>("targetField").SetValue(""); }, {}, {},
         "Bitte wählen Sie einen gültigen Speicherpfad für das zu signierende Dokument aus.", "", xSigned},
        {"encrypted document", encrypted, nullptr, {}, {},
         pdfFailed + "\nDas Dokument ist verschlüsselt (Kennwortschutz) und kann nicht signiert werden.",
         "velorisPdf: Prepare document returned with error: -", env_.dir() / "geschuetzt-signed.pdf"},
        {"wrong PIN", document(), nullptr, {}, {"999999"},
         cardFailed + "\nDie eingegebene PIN ist falsch. Es bleiben nur noch wenige Versuche, bevor die PIN gesperrt "
                      "wird.",
         "velorisPdf: Sign document returned with error: ", xSigned},
        {"cancelled PIN", document(), nullptr, {}, {""}, cardFailed + "\nDie PIN-Eingabe wurde abgebrochen.",
         "velorisPdf: Sign document returned with error: ", xSigned},
        {"unwritable target", document(),
         [](SigningFromWindowTest& t) {
             t.control<wxTextCtrl>("targetField").SetValue((t.env_.dir() / "fehlt/x.pdf").string());
         },
         {}, {kDemoPin},
         "Die signierte Datei konnte nicht geschrieben werden: " + (env_.dir() / "fehlt/x.pdf").string() +
             "\nDer Ordner existiert nicht.",
         "velorisPdf: Could not write file: ", env_.dir() / "fehlt/x.pdf"},
        // Last, as it leaves its file: the target exists: "no" to replacing it, then the save dialog cancelled.
        {"existing target declined", document(),
         [](SigningFromWindowTest& t) { veloris::test::writeText(t.env_.dir() / "x-signed.pdf", "alt"); },
         {wxID_NO}, {},
         "Bitte wählen Sie einen gültigen Speicherpfad für das zu signierende Dokument aus.", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears any x-signed.pdf from an earlier case, so that a file found later could only come
        // from this case.
        fs::remove(xSigned);
        DialogAnswers answers;
        answers.buttons = c.buttons;
        answers.pins = c.pins;
        openWindow(c.document);
        // Conversion off, so that each refusal comes from the step the case aims at, not from
        // conversion.
        control<wxCheckBox>("convertCheck").SetValue(false);
        if (c.prepare) c.prepare(*this);
        click(MainFrame::ID_SIGN);
        // Every refusal must show at least one box; only the last one's text is compared.
        ASSERT_FALSE(answers.shown.empty());
        EXPECT_EQ(answers.shown.back().text, c.box) << answers.all();
        if (!c.log.empty()) {
            EXPECT_NE(env_.log().find(c.log), std::string::npos) << env_.log();
        }
        // An empty target skips the check, as in the declined case, where the file exists on
        // purpose.
        if (!c.target.empty()) {
            EXPECT_FALSE(fs::exists(c.target));
        }
        // Nothing half-written next to the target either.
        for (const std::string& entry : veloris::test::folderEntries(env_.dir().path()))
            EXPECT_NE(entry.front(), '.') << "a temporary file left behind: " << entry;
        if (!c.document.empty()) {
            EXPECT_TRUE(control<wxButton>("signButton").IsEnabled());
        }
        // The next window starts from the settings this one stores.
        control<wxCheckBox>("visibleCheck").SetValue(false);
        closeWindow();
    }
    // The declined target keeps its content.
    EXPECT_EQ(readText(xSigned), "alt");
}

// Return must never replace a file: the overwrite question answers "Nein"
// by default, in German like the window (the toolkit's own catalogue).
TEST_F(SigningFromWindowTest, theOverwriteQuestionDefaultsToNein) {
    veloris::test::writeText(env_.dir() / "x-signed.pdf", "alt");
    DialogAnswers answers;
    answers.buttons = {wxID_NO};
    openWindow(document());
    click(MainFrame::ID_SIGN);
    ASSERT_FALSE(answers.shown.empty());
    const ShownDialog& question = answers.shown.front();
    EXPECT_EQ(question.text, "Die Zieldatei existiert bereits!\nWollen Sie diese überschreiben?");
    // wxNO_DEFAULT is a style bit, so Return selects "Nein".
    EXPECT_TRUE(question.style & wxNO_DEFAULT);
    // GTK draws its stock button "gtk-no" with its own catalogue's word.
    const std::string label = question.noLabel == "gtk-no" ? dgettext("gtk30", "_No") : question.noLabel;
    EXPECT_EQ(label, "_Nein") << question.noLabel;
    EXPECT_EQ(readText(env_.dir() / "x-signed.pdf"), "alt");
}

TEST_F(SigningFromWindowTest, withoutASignerTheSignCommandAsksForOne) {
    // A module path that does not exist leaves the signer list empty.
    ScopedEnv module("VELORIS_PKCS11_MODULE", (env_.dir() / "no-such-module.so").string());
    DialogAnswers answers;
    openWindow(document());
    click(MainFrame::ID_SIGN);
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back().text, "Bitte wählen Sie einen Signator für die Signatur aus.");
}

TEST_F(SigningFromWindowTest, dropsOpenPdfsAskForTemplatesAndRefuseTheRest) {
    fs::copy_file(document(), env_.dir() / "GROSS.PDF");
    veloris::test::writeText(env_.dir() / "bild.png", "png");
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool accepted;
        std::string document;  // the document field afterwards
        std::string box;       // the box shown; empty: none
        std::string log;
    };
    const std::string dir = env_.dir().path().string();
    const Case cases[] = {
        {"one PDF", {document().string()}, true, document().string(), "", document().string() + " dropped."},
        // The extension is compared ignoring case.
        {"upper-case PDF", {dir + "/GROSS.PDF"}, true, dir + "/GROSS.PDF", "", ""},
        // A file manager's address of a local file is its path.
        {"file address", {"file://" + document().string()}, true, document().string(), "", ""},
        {"template, answered no", {dir + "/siegel.XML"}, true, "", "Wollen sie das PDF sichtbar signieren?", ""},
        {"PNG", {dir + "/bild.png"}, true, "", "Nur PDF als Dokument oder Signatursiegel(XML) Dateien erlaubt",
         "File with wrong file extension dropped"},
        {"two files", {document().string(), dir + "/GROSS.PDF"}, false, "", "",
         "More than one File dropped into Veloris PDF"},
        {"remote address", {"https://example.org/a.pdf"}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogAnswers answers;
        openWindow({});
        // drop returns whether the drop was taken at all; refused files still count as accepted
        // when a box explains them.
        EXPECT_EQ(drop(c.names), c.accepted);
        EXPECT_EQ(field("documentField"), c.document);
        if (c.box.empty())
            EXPECT_TRUE(answers.shown.empty()) << answers.all();
        else
            EXPECT_TRUE(answers.saw(c.box)) << answers.all();
        if (!c.log.empty()) {
            EXPECT_NE(env_.log().find(c.log), std::string::npos);
        }
        // Only this case shows the template taken while visibility stays off after the "no"
        // answer.
        if (std::string(c.what) == "template, answered no") {
            EXPECT_EQ(field("sealField"), dir + "/siegel.XML");
            EXPECT_FALSE(control<wxCheckBox>("visibleCheck").GetValue());
        }
        closeWindow();
    }
}

TEST_F(SigningFromWindowTest, sealLoadingTellsUnsupportedFilesAndZoomFollowsTheField) {
    DialogAnswers answers;
    MainFrame& frame = openWindow(document());
    veloris::test::writeText(env_.dir() / "siegel", "kein Siegel");
    // A file without a known extension is refused, and a box lists the supported types.
    EXPECT_FALSE(frame.loadSeal((env_.dir() / "siegel").string()));
    EXPECT_TRUE(answers.saw("Als Signatursiegel werden nur die folgende Dateitypen unterstützt: PNG, JPG und XML "
                            "Signatursiegel"))
        << answers.all();
    answers.shown.clear();
    // A missing file is refused without a box, but the attempt is still logged.
    EXPECT_FALSE(frame.loadSeal((env_.dir() / "fehlt.xml").string())) << "a missing file is refused silently";
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_NE(env_.log().find("velorisPdf: Loading signature seal from " + (env_.dir() / "fehlt.xml").string()),
              std::string::npos);

    // Zoom: the field's value reaches the preview.
    auto& zoom = control<wxSpinCtrl>("zoomSpin");
    zoom.SetValue(30);
    // As with the page field, SetValue alone fires no event; 30 in the field becomes a zoom factor
    // of 0.30.
    wxSpinEvent spin(wxEVT_SPINCTRL, MainFrame::ID_ZOOM);
    spin.SetEventObject(&zoom);
    zoom.GetEventHandler()->ProcessEvent(spin);
    EXPECT_DOUBLE_EQ(frame.preview()->zoom(), 0.30);
    EXPECT_EQ(zoom.GetValue(), 30);
}

TEST_F(SigningFromWindowTest, aSealThatFailsWhileOpeningOffersAnotherUntilTheUserDeclines) {
    // An unclosed element, so the seal cannot be drawn in the preview.
    veloris::test::writeText(env_.dir() / "kaputt.xml", "<Signatursiegel>");
    {
        // Stored before the window opens, so the window tries to load the broken seal while
        // starting.
        Norvik::Settings settings;
        settings.load(Norvik::Config::instance());
        settings.signature.isVisible = true;
        settings.signature.sigXMLPath = (env_.dir() / "kaputt.xml").string();
        settings.save(Norvik::Config::instance());
    }
    DialogAnswers answers;
    // Traced: OK to the warning, YES to "choose a new one", a file dialog cancelled because
    // answers.files is empty, OK to the second warning, NO to stop.
    answers.buttons = {wxID_OK, wxID_YES, wxID_OK, wxID_NO};  // yes: the seal dialog (cancelled), then no
    openWindow(document());
    const std::string warning =
        "Das ausgewählte Signatursiegel kann nicht in der Dateivorschau angezeigt werden. Vielleicht ist es kaputt "
        "oder nicht mit velorisPdf kompatibel.";
    std::vector<std::string> seen;
    // File dialogs are recorded by kind, since their text is a wildcard list.
    for (const ShownDialog& d : answers.shown) seen.push_back(d.kind == "file" ? "file" : d.text);
    const std::vector<std::string> expected = {warning, "Wollen Sie ein neues Signatursiegel auswählen?", "file",
                                               warning, "Wollen Sie ein neues Signatursiegel auswählen?"};
    EXPECT_EQ(seen, expected) << answers.all();
    // The document stays loaded; the preview shows no seal.
    EXPECT_EQ(field("documentField"), document().string());
    EXPECT_FALSE(frame_->preview()->showSeal());
    EXPECT_NE(env_.log().find("velorisPdf: Error loading the signature picture: " + (env_.dir() / "kaputt.xml").string()),
              std::string::npos);
}

TEST_F(SigningFromWindowTest, theSealChosenInItsDialogIsStoredAtOnceAndShown) {
    DialogAnswers answers;
    // The file dialog returns this path as if the user had chosen it.
    answers.files = {(env_.dir() / "siegel.XML").string()};
    MainFrame& frame = openWindow(document());
    toggleVisible(true);
    answers.shown.clear();
    click(MainFrame::ID_TEMPLATE);
    ASSERT_EQ(answers.shown.size(), 1u) << answers.all();
    EXPECT_EQ(answers.shown[0].caption, "Signatursiegel auswählen");
    // For a file dialog the recorded text is its wildcard string, which offers both cases of each
    // extension.
    EXPECT_EQ(answers.shown[0].text,
              "Unterstützte Signatursiegel|*.xml;*.XML;*.jpg;*.JPG;*.jpeg;*.JPEG;*.png;*.PNG|Alle Dateien (*.*)|*.*");
    EXPECT_EQ(frame.settings().signature.sigXMLPath, (env_.dir() / "siegel.XML").string());
    // The seal's folder is remembered for the next file dialog.
    EXPECT_EQ(frame.settings().signature.sigImgDir, env_.dir().path().string());
    EXPECT_EQ(field("sealField"), (env_.dir() / "siegel.XML").string());
    EXPECT_TRUE(frame.preview()->geometry().hasSeal());
    EXPECT_TRUE(frame.preview()->showSeal());

    // Unticking hides the seal; ticking again jumps to page 1 and shows it.
    control<wxSpinCtrl>("pageSpin").SetValue(3);
    toggleVisible(false);
    EXPECT_FALSE(frame.preview()->showSeal());
    toggleVisible(true);
    // Ticking again resets the page to 1, although it was set to 3.
    EXPECT_EQ(control<wxSpinCtrl>("pageSpin").GetValue(), 1);
    EXPECT_TRUE(frame.preview()->showSeal());
}

TEST_F(SigningFromWindowTest, theOutputChosenInTheSaveDialogIsTaken) {
    DialogAnswers answers;
    answers.files = {(env_.dir() / "anders.pdf").string()};
    openWindow(document());
    click(MainFrame::ID_TARGET_BUTTON);
    ASSERT_EQ(answers.shown.size(), 1u) << answers.all();
    EXPECT_EQ(answers.shown[0].caption, "Zieldatei auswählen");
    EXPECT_EQ(field("targetField"), (env_.dir() / "anders.pdf").string());
}

TEST_F(SigningFromWindowTest, afterAWrongPinTheNextSignatureAsksAgainAndReplacesTheAcceptedTarget) {
    DialogAnswers answers;
    const fs::path target = env_.dir() / "x-signed.pdf";
    veloris::test::writeText(target, "alt");
    // Traced: YES to replace, OK to the card error box after the wrong PIN, YES to replace on the
    // second attempt.
    answers.buttons = {wxID_YES, wxID_OK, wxID_YES};  // replace, card error box, replace again
    answers.pins = {"999999", kDemoPin};
    openWindow(document());
    control<wxCheckBox>("convertCheck").SetValue(false);
    click(MainFrame::ID_SIGN);
    // The wrong PIN fails after replacement was accepted, yet the old content stays.
    EXPECT_EQ(readText(target), "alt") << "a failed signature leaves the old file";
    click(MainFrame::ID_SIGN);
    // Both PINs were used up, so the second attempt opened the PIN dialog again.
    EXPECT_TRUE(answers.pins.empty()) << "asked again: " << answers.all();
    expectValid(target);
}

TEST_F(SigningFromWindowTest, newResetsTheFormOnlyWhenTheDocumentIsClosedAndOpensTheFileDialog) {
    // "No" keeps the form, "yes" closes the document and clears the reason; either way the file
    // dialog follows.
    for (const int answer : {wxID_NO, wxID_YES}) {
        SCOPED_TRACE(answer == wxID_YES ? "closed" : "kept");
        DialogAnswers answers;
        answers.buttons = {answer};
        openWindow(document());
        control<wxTextCtrl>("reasonField").SetValue("ungespeichert");
        wxCommandEvent event(wxEVT_MENU, MainFrame::ID_NEW);
        frame_->GetEventHandler()->ProcessEvent(event);
        // Two dialogs: the close question, then the file dialog, which is cancelled because no
        // file is queued.
        ASSERT_EQ(answers.shown.size(), 2u) << answers.all();
        EXPECT_EQ(answers.shown[0].text, "Soll das geöffnete Dokument geschlossen werden?");
        EXPECT_EQ(answers.shown[1].caption, "Zu signierende Datei auswählen");
        EXPECT_EQ(field("reasonField"), answer == wxID_YES ? std::string() : "ungespeichert");
        // The cancelled file dialog leaves the document field unchanged in both answers.
        EXPECT_EQ(field("documentField"), document().string()) << "the document stays either way";
        control<wxTextCtrl>("reasonField").SetValue("");
        closeWindow();
    }
}

// A reader with its own PIN pad gets no dialog: the progress window names
// the pad while the card waits (a stand-in job plays the card's part).
TEST_F(SigningFromWindowTest, aPinPadReaderIsAnnouncedWithoutADialogWhileTheCardWaits) {
    DialogAnswers answers;
    openWindow({});
    const std::string notice = "Bitte geben Sie die PIN am Kartenleser ein.";
    std::atomic<bool> announced{false};
    // Set from the progress dialog's watcher once its message is the pin-pad notice; atomic
    // because the job thread polls it.
    watchSigningProgress([&](wxWindow* window) {
        if (auto* progress = dynamic_cast<wxProgressDialog*>(window))
            if (progress->GetMessage().utf8_string() == notice) announced = true;
    });
    // A job in place of the card runs in the background while the window shows progress; false and
    // the lambda are passed as they are.
    const auto outcome = runSigningInBackground(
        frame_, false, [&](std::shared_ptr<Norvik::PinPrompt> prompt, Norvik::veloris::signing::SigningObserver&) {
            Norvik::PinRequest request;
            request.tokenLabel = "Veloris Demo";
            // Announces the pin pad; the window must show the notice without opening a PIN dialog.
            prompt->pinPadWaiting(request);
            // Until the window shows the notice (a guard, not a measurement).
            for (int turn = 0; turn < 6000 && !announced; ++turn)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Ends the pin-pad wait before the job returns.
            prompt->pinPadDone();
            // A default outcome, which the test expects to read as ok().
            return Norvik::veloris::signing::SigningOutcome{};
        });
    watchSigningProgress({});
    EXPECT_TRUE(announced);
    EXPECT_TRUE(outcome.ok());
    EXPECT_TRUE(answers.shown.empty()) << answers.all();
}

TEST_F(SigningFromWindowTest, thePinDialogHandsThePinOverAndKeepsNothing) {
    Norvik::PinRequest request;
    request.tokenLabel = "Veloris Demo";
    // The last try: pinStateNotice gives the words that the question must contain.
    request.state = Norvik::PinState::FinalTry;
    request.notice = Norvik::pinStateNotice(request.state);
    PinDialog dialog(nullptr, request);
    EXPECT_EQ(dialog.GetTitle(), "PIN-Eingabe");
    const std::string question = pinQuestion(request).utf8_string();
    EXPECT_NE(question.find("Veloris Demo"), std::string::npos);
    EXPECT_NE(question.find(request.notice), std::string::npos) << "the last try is said in words";
    dialog.pinField()->SetValue("4711");
    // takePin hands the digits over in a SecurePin and empties the control.
    const Norvik::SecurePin pin = dialog.takePin();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin.data()), pin.size()), "4711");
    EXPECT_TRUE(dialog.pinField()->GetValue().empty()) << "the control is emptied once read";
    // Created without a parent and never shown, so it is destroyed by hand.
    dialog.Destroy();
}

// The demo timestamp server, its certificates naming the demo card's
// revocation service, entered in this run's settings; none when it could not
// be made.
std::unique_ptr<veloris::test::cli::TestTsa> timestampServerInSettings() {
    // The variable is set only while the script runs, and unset right after.
    setenv("DEMO_REVOCATION_URL", demoRevocationUrl().c_str(), 1);
    const auto made = veloris::test::run(
        {(veloris::test::sourceDir() / "scripts" / "make-demo-tsa.sh").string(), demoCardFolder().string()});
    unsetenv("DEMO_REVOCATION_URL");
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
    // Serves from the folder the script just filled; port() <= 0 means it did not start.
    auto tsa = std::make_unique<veloris::test::cli::TestTsa>(demoCardFolder() / "tsa", "ok");
    // nullptr on any failure; callers ASSERT on the result.
    if (made.exitCode != 0 || tsa->port() <= 0) return nullptr;
    Norvik::Settings settings;
    settings.load(Norvik::Config::instance());
    // Saved to the settings, so windows opened from now on find the server.
    settings.signature.tsaUrl = tsa->url();
    settings.save(Norvik::Config::instance());
    return tsa;
}

// With a timestamp server in the settings the box "Zeitstempel hinzufügen"
// is offered and, ticked, makes the window's signature a timestamped one;
// without a server it stays off, and unticked the server is not asked.
TEST_F(SigningFromWindowTest, theTimestampBoxAsksTheServerOfTheSettings) {
    openWindow(document());
    // With no server in the settings, the box is disabled.
    EXPECT_FALSE(control<wxCheckBox>("timestampCheck").IsEnabled()) << "no server set";
    closeWindow();

    const std::unique_ptr<veloris::test::cli::TestTsa> tsa = timestampServerInSettings();
    ASSERT_TRUE(tsa);
    const struct {
        bool ticked;
        const char* target;
    } rows[] = {{true, "x-stamped.pdf"}, {false, "x-plain.pdf"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        // The log is searched only from this offset, so a request from the ticked round cannot
        // count for the unticked one.
        const std::size_t logBefore = env_.log().size();
        DialogAnswers answers;
        answers.pins = {kDemoPin};
        openWindow(document());
        auto& box = control<wxCheckBox>("timestampCheck");
        ASSERT_TRUE(box.IsEnabled());
        box.SetValue(row.ticked);
        const fs::path target = env_.dir() / row.target;
        // Converted from UTF-8, so that paths with non-ASCII characters reach the field unchanged.
        control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(target.string().c_str()));
        click(MainFrame::ID_SIGN);
        ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
        expectValid(target);
        const bool asked = env_.log().find("velorisPdf: asking the timestamp server " + tsa->url(), logBefore) !=
                           std::string::npos;
        EXPECT_EQ(asked, row.ticked) << env_.log();
        closeWindow();
    }
}

// "Signaturniveau" beside "Zeitstempel hinzufügen": offered only with the
// timestamp, remembered in the settings; B-LTA gives a document that our
// verifier judges B-LTA from its own data. When the validation data cannot
// be had, a box names the certificate and nothing is written.
TEST_F(SigningFromWindowTest, theSignatureLevelMakesTheDocumentLongTermVerifiable) {
    const std::unique_ptr<veloris::test::cli::TestTsa> tsa = timestampServerInSettings();
    ASSERT_TRUE(tsa);
    const fs::path target = env_.dir() / "x-langzeit.pdf";
    {
        DialogAnswers answers;
        answers.pins = {kDemoPin};
        openWindow(document());
        auto& box = control<wxCheckBox>("timestampCheck");
        auto& level = control<wxChoice>("levelChoice");
        // SetValue fires no event, so the checkbox event is sent with its state in SetInt; the
        // handler enables or disables the level choice.
        const auto tick = [&box](bool on) {
            box.SetValue(on);
            wxCommandEvent event(wxEVT_CHECKBOX, MainFrame::ID_TIMESTAMP);
            event.SetEventObject(&box);
            event.SetInt(on ? 1 : 0);
            box.GetEventHandler()->ProcessEvent(event);
        };
        tick(false);
        EXPECT_FALSE(level.IsEnabled()) << "a level without a timestamp";
        tick(true);
        ASSERT_TRUE(level.IsEnabled());
        // The choice is remembered in the settings, as checked further down.
        level.SetStringSelection("B-LTA");
        control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(target.string().c_str()));
        click(MainFrame::ID_SIGN);
        ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
        closeWindow();
    }
    // "Langzeitprüfbar machen" in the panel of the signed document renews it.
    const fs::path renewed = env_.dir() / "x-erneuert.pdf";
    {
        DialogAnswers answers;
        openWindow(target);
        // The window checks the opened file in the background; events are processed until it is
        // done, or for at most 60 seconds, so the panel and its button exist before they are used.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frame_->verifying() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(renewed.string().c_str()));
        auto& button = control<wxButton>("longTermButton");
        // The long-term button must be on screen, which it is only for a signed document.
        ASSERT_TRUE(button.IsShownOnScreen());
        wxCommandEvent press(wxEVT_BUTTON, button.GetId());
        press.SetEventObject(&button);
        button.GetEventHandler()->ProcessEvent(press);
        ASSERT_TRUE(fs::exists(renewed)) << answers.all() << env_.log();
        closeWindow();
    }
    Norvik::TrustedCertStore anchors;
    ASSERT_TRUE(anchors.loadTrustedFile(caFile().string()));
    // With both revocation services down, verification has to use the validation data inside the
    // file.
    veloris::test::writeText(demoCardFolder() / "pki" / "behaviour", "ocsp=down crl=down\n");  // judged from their own data
    // The signed file holds one document timestamp; renewing adds a second; each file also has its
    // signature.
    for (const auto& [file, stamps] : {std::pair{target, 1u}, std::pair{renewed, 2u}}) {
        SCOPED_TRACE(file.filename().string());
        const Norvik::veloris::verify::FileReport report = Norvik::veloris::verify::verifyFile(file.string(), anchors, {});
        // The signature comes first, then the timestamps, so back() is the latest document
        // timestamp.
        ASSERT_EQ(report.signatures.size(), 1u + stamps);
        EXPECT_EQ(report.signatures[0].level, Norvik::veloris::verify::Level::BLTA);
        EXPECT_EQ(report.signatures[0].indication, Norvik::veloris::verify::Indication::Valid);
        EXPECT_EQ(report.signatures.back().kind, Norvik::veloris::verify::EntryKind::DocumentTimestamp);
        EXPECT_EQ(report.signatures.back().indication, Norvik::veloris::verify::Indication::Valid);
    }
    {
        Norvik::Settings settings;
        settings.load(Norvik::Config::instance());
        EXPECT_EQ(settings.signature.level, "B-LTA") << "remembered";
    }

    // The services down: the box names the certificate, nothing is written.
    const fs::path refused = env_.dir() / "x-ohne-pruefdaten.pdf";
    {
        DialogAnswers answers;
        answers.pins = {kDemoPin};
        openWindow(document());
        // Preselected from the settings stored by the first window.
        EXPECT_EQ(control<wxChoice>("levelChoice").GetStringSelection(), "B-LTA");
        control<wxTextCtrl>("targetField").SetValue(wxString::FromUTF8(refused.string().c_str()));
        click(MainFrame::ID_SIGN);
        EXPECT_FALSE(fs::exists(refused));
        // With the services still down, the B-LTA signature cannot get validation data, and the
        // box names the signer's certificate.
        EXPECT_NE(answers.all().find("no revocation data for CN=Erika Mustermann"), std::string::npos)
            << answers.all();
        closeWindow();
    }
    // Resets the services for any test that follows.
    veloris::test::writeText(demoCardFolder() / "pki" / "behaviour", "\n");
    // No temporary file of the refused signature may remain in the folder.
    for (const auto& entry : fs::directory_iterator(env_.dir().path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".veloris-sign")) << entry.path();
}

}  // namespace
