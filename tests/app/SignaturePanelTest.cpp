// The panel "Signaturen" of the window, with the real toolkit and the demo
// card: documents signed by veloris-sign (and then changed, damaged or
// signed again) opened in the window, the verification running off the GUI
// thread, the report arriving through the event queue; the rows, an open
// row, the details dialog, the signed version in the preview and the
// outline of a visible signature; and a signature made in the window
// appearing in the panel as the window re-reads the written file.

#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <chrono>
#include <thread>

#include "app/PdfPreviewWindow.h"
#include "app/SignatureDetailsDialog.h"
#include "app/SignaturePanel.h"
#include "tests/app/SigningWindowFixture.h"
#include "tests/verify/DocumentFixtures.h"

namespace {

using namespace veloris::test;
using namespace veloris::test::app;
namespace fs = std::filesystem;

// The texts of every static text below a window, in order.
std::vector<std::string> textsIn(wxWindow* window) {
    std::vector<std::string> out;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) out.push_back(text->GetLabel().utf8_string());
        for (std::string& inner : textsIn(child)) out.push_back(std::move(inner));
    }
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::ranges::find(texts, text) != texts.end();
}

// Answers the details dialog: records its title and texts, then asks for
// the signed version or closes it.
class DetailsAnswer : public wxModalDialogHook {
public:
    explicit DetailsAnswer(int answer) : answer_(answer) { Register(); }
    ~DetailsAnswer() override { Unregister(); }
    std::string title;
    std::vector<std::string> texts;

protected:
    int Enter(wxDialog* dialog) override {
        title = dialog->GetTitle().utf8_string();
        texts = textsIn(dialog);
        return answer_;
    }
    void Exit(wxDialog*) override {}

private:
    int answer_;
};

class SignaturePanelTest : public SigningFromWindowTest {
protected:
    SignaturePanel& panel() { return *frame_->signaturePanel(); }

    // Serves the toolkit's events until the report has arrived.
    void waitForReport() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frame_->verifying() && std::chrono::steady_clock::now() < deadline) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(frame_->verifying());
    }

    std::vector<std::string> rowTexts(int index) {
        wxWindow* row = wxWindow::FindWindowByName(wxString::Format("signatureRow%d", index), &panel());
        return row ? textsIn(row) : std::vector<std::string>{};
    }

    // The form document signed by veloris-sign on the demo card.
    fs::path signedForm() {
        writeText(env_.dir() / "form.pdf", formDocument());
        const fs::path out = env_.dir() / "form-signed.pdf";
        signWithProgram(env_.dir() / "form.pdf", out);
        return out;
    }
};

TEST_F(SignaturePanelTest, eachDocumentShowsItsSentenceAndRowsOnceTheReportArrives) {
    DialogAnswers answers;
    const fs::path original = signedForm();
    const std::string ours = readText(original);
    std::string flipped = ours;
    flipped[flipped.find("(Vertrag)") + 1] = 'W';
    writeText(env_.dir() / "flipped.pdf", flipped);
    writeText(env_.dir() / "changed.pdf", changeContent(ours));
    writeText(env_.dir() / "annotated.pdf", addNote(ours, trailerSize(ours)));

    struct Row {
        const char* file;
        const char* sentence;
        const char* verdict;
        const char* place;
        const char* changes;  // the open row's sentence about later changes
    } rows[] = {
        {"form-signed.pdf", "Alle Signaturen sind gültig.", "gültig", "Revision 2 von 2",
         "Das Dokument wurde seit der Signatur nicht verändert."},
        {"annotated.pdf", "Alle Signaturen sind gültig.", "gültig", "Revision 2 von 3",
         "Nach der Signatur wurden zulässige Änderungen vorgenommen (Kommentar)."},
        {"changed.pdf", "Mindestens eine Signatur konnte nicht vollständig geprüft werden.", "unbestimmt",
         "Revision 2 von 3", "Das Dokument wurde nach der Signatur verändert."},
        {"flipped.pdf", "Mindestens eine Signatur ist ungültig.", "ungültig", "Revision 2 von 2",
         "Das Dokument wurde seit der Signatur nicht verändert."},
    };
    MainFrame& frame = openWindow(document());
    EXPECT_FALSE(panel().IsShown()) << "an unsigned document has no panel";
    EXPECT_FALSE(frame.verifying());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(frame.openDocument(wxString::FromUTF8((env_.dir() / row.file).c_str())));
        // The report comes through the event queue: until the window serves
        // it, the panel says that the check runs.
        EXPECT_TRUE(panel().IsShown());
        EXPECT_TRUE(frame.verifying());
        EXPECT_EQ(panel().sentence().utf8_string(), "Die Signaturen werden geprüft\u00a0…");
        waitForReport();
        EXPECT_EQ(panel().sentence().utf8_string(), row.sentence);
        const std::vector<std::string> texts = rowTexts(0);
        EXPECT_TRUE(contains(texts, "Erika Mustermann")) << testing::PrintToString(texts);
        EXPECT_TRUE(contains(texts, row.verdict)) << testing::PrintToString(texts);
        EXPECT_TRUE(contains(texts, row.place)) << testing::PrintToString(texts);
        panel().expand(0);
        EXPECT_TRUE(contains(rowTexts(0), row.changes)) << testing::PrintToString(rowTexts(0));
    }
    // An unsigned document again: no panel.
    ASSERT_TRUE(frame.openDocument(wxString::FromUTF8(document().c_str())));
    EXPECT_FALSE(panel().IsShown());
    EXPECT_EQ(answers.shown.size(), 0u) << answers.all();
}

TEST_F(SignaturePanelTest, detailsAndTheSignedVersionOfASignatureFollowedByChanges) {
    DialogAnswers answers;
    const std::string ours = readText(signedForm());
    writeText(env_.dir() / "changed.pdf", changeContent(ours));
    MainFrame& frame = openWindow(env_.dir() / "changed.pdf");
    waitForReport();
    ASSERT_EQ(panel().report().signatures.size(), 1u);

    {
        // The dialog shows its groups; its "Signierte Version anzeigen …"
        // puts the signed revision into the preview.
        DetailsAnswer details(SignatureDetailsDialog::kShowSignedVersion);
        frame.showSignatureDetails(0);
        EXPECT_EQ(details.title, "Signaturdetails – Erika Mustermann");
        for (const char* heading : {"Ergebnis", "Änderungen am Dokument", "Signiert von", "Zeit", "Signatur"})
            EXPECT_TRUE(contains(details.texts, heading)) << heading;
        EXPECT_TRUE(contains(details.texts, "Revision 3: sonstige Änderung (nicht zulässig)"))
            << testing::PrintToString(details.texts);
        EXPECT_TRUE(contains(details.texts, "Zertifikat ist vertrauenswürdig."));
    }
    ASSERT_EQ(frame.viewedRevision(), 2);
    auto* bar = wxWindow::FindWindowByName("currentVersionButton", &panel());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsShownOnScreen());
    EXPECT_FALSE(control<wxButton>("signButton").IsEnabled()) << "the form signs the document as it is";
    EXPECT_TRUE(frame.preview()->hasPage());

    // Back to the document as it is.
    wxCommandEvent pressed(wxEVT_BUTTON, bar->GetId());
    pressed.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(pressed);
    EXPECT_FALSE(frame.viewedRevision().has_value());
    EXPECT_FALSE(bar->IsShownOnScreen());
    EXPECT_EQ(answers.shown.size(), 0u) << answers.all();
}

// The whole path in the window: a visible signature on page 2, the written
// file re-read, its signature in the panel and outlined on its page.
TEST_F(SignaturePanelTest, aSignatureMadeInTheWindowAppearsInThePanelAndIsOutlined) {
    DialogAnswers answers;
    answers.buttons = {wxID_YES};  // "Wollen sie das PDF sichtbar signieren?"
    answers.pins = {app::kDemoPin};
    MainFrame& frame = openWindow(document());
    EXPECT_FALSE(panel().IsShown());
    auto& page = control<wxSpinCtrl>("pageSpin");
    page.SetValue(2);
    wxSpinEvent spin(wxEVT_SPINCTRL, MainFrame::ID_PAGE);
    spin.SetEventObject(&page);
    page.GetEventHandler()->ProcessEvent(spin);
    ASSERT_TRUE(drop({(env_.dir() / "siegel.XML").string()}));
    control<wxCheckBox>("convertCheck").SetValue(false);
    click(MainFrame::ID_SIGN);
    const fs::path target = env_.dir() / "x-signed.pdf";
    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();

    waitForReport();
    EXPECT_EQ(field("documentField"), target.string());
    EXPECT_EQ(panel().sentence().utf8_string(), "Alle Signaturen sind gültig.");
    const std::vector<std::string> texts = rowTexts(0);
    EXPECT_TRUE(contains(texts, "Revision 2 von 2 · Seite 2")) << testing::PrintToString(texts);
    EXPECT_TRUE(contains(texts, "B-B")) << testing::PrintToString(texts);

    // Selecting the row shows its page, where the preview outlines it.
    panel().rowSelected(0);
    EXPECT_EQ(page.GetValue(), 2);
    ASSERT_EQ(frame.preview()->outlines().size(), 1u);
    const PdfPreviewWindow::Outline& outline = frame.preview()->outlines().front();
    EXPECT_GT(outline.box.width, 10);
    EXPECT_GT(outline.box.height, 10);
    EXPECT_EQ(outline.colour, wxColour(46, 139, 64));
    // Signed before the window painted the seal (at the stored 100 %, 100 %,
    // off the page's corner): the seal still lies on the page.
    const auto& made = panel().report().signatures.front();
    ASSERT_TRUE(made.rect.has_value());
    EXPECT_GE((*made.rect)[0], 0);
    EXPECT_LE((*made.rect)[2], 595.5);
    EXPECT_GE((*made.rect)[1], 0);
    EXPECT_LE((*made.rect)[3], 842.5);
    frame.showPage(1);
    EXPECT_TRUE(frame.preview()->outlines().empty());
    EXPECT_NE(env_.log().find("velorisPdf: signatures of " + target.string() + ": valid"), std::string::npos);
}

// A window closed while its check runs waits for the thread; nothing is
// delivered to the window that is gone.
TEST_F(SignaturePanelTest, closingWhileTheCheckRunsEndsCleanly) {
    const fs::path signedFile = signedForm();
    openWindow(signedFile);
    closeWindow();
    wxTheApp->ProcessPendingEvents();
    wxYield();
    SUCCEED();
}

}  // namespace
