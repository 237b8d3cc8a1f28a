// "PDF in sicheres Format umwandeln" and signed documents: the archival
// conversion would destroy their signatures, so the box is unticked and
// greyed while such a document is open, the tooltip says why, and the
// user's remembered choice is neither shown nor changed; it comes back with
// the next unsigned document. With the real toolkit and the demo card.

#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include "infra/Config.h"
#include "tests/app/SigningWindowFixture.h"
#include "tests/support/PdfInputs.h"

namespace {

using namespace veloris::test::app;
using veloris::test::readText;

const std::string kWhyGreyed =
    "Das Dokument ist bereits signiert oder zertifiziert. Die Umwandlung in das sichere Format würde die "
    "vorhandenen Signaturen entfernen.";

bool storedConversion() {
    Norvik::Settings settings;
    settings.load(Norvik::Config::instance());
    return settings.signature.doConvert;
}

TEST_F(SigningFromWindowTest, theConversionBoxIsOffWhileASignedDocumentIsOpen) {
    {
        Norvik::Settings settings;
        settings.load(Norvik::Config::instance());
        settings.signature.doConvert = true;
        settings.save(Norvik::Config::instance());
    }
    const fs::path once = env_.dir() / "einmal.pdf";
    const fs::path twice = env_.dir() / "zweifach.pdf";
    signWithProgram(document(), once);
    signWithProgram(once, twice);
    veloris::test::writeText(env_.dir() / "zertifiziert.pdf", veloris::test::certifiedPdf(2));
    veloris::test::writeText(env_.dir() / "zeitstempel.pdf", veloris::test::documentTimestampPdf());

    struct Case {
        const char* what;
        fs::path document;
        bool greyed;
    };
    const Case cases[] = {
        {"signed once", once, true},
        {"signed twice", twice, true},
        {"certified", env_.dir() / "zertifiziert.pdf", true},
        {"with a document timestamp", env_.dir() / "zeitstempel.pdf", true},
        {"not signed", document(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogAnswers answers;
        openWindow(c.document);
        ASSERT_EQ(field("documentField"), c.document.string()) << answers.all();
        const auto& box = control<wxCheckBox>("convertCheck");
        EXPECT_EQ(box.IsEnabled(), !c.greyed);
        EXPECT_EQ(box.GetValue(), !c.greyed) << "ticked as remembered unless greyed";
        EXPECT_EQ(box.GetToolTipText().utf8_string(), c.greyed ? kWhyGreyed : std::string());
        const bool logged = env_.log().find("velorisPdf: " + c.document.string() + " carries ") != std::string::npos;
        EXPECT_EQ(logged, c.greyed);
        closeWindow();
        EXPECT_TRUE(storedConversion()) << "the remembered choice is not changed";
    }

    // In one window: a signed document, then an unsigned one brings the
    // choice back; a choice made meanwhile for the unsigned one is kept.
    DialogAnswers answers;
    MainFrame& frame = openWindow(once);
    EXPECT_FALSE(control<wxCheckBox>("convertCheck").GetValue());
    ASSERT_TRUE(frame.openDocument(wxString::FromUTF8(document().string().c_str())));
    EXPECT_TRUE(control<wxCheckBox>("convertCheck").IsEnabled());
    EXPECT_TRUE(control<wxCheckBox>("convertCheck").GetValue());
    control<wxCheckBox>("convertCheck").SetValue(false);
    ASSERT_TRUE(frame.openDocument(wxString::FromUTF8(twice.string().c_str())));
    closeWindow();
    EXPECT_FALSE(storedConversion());
    EXPECT_TRUE(answers.shown.empty()) << answers.all();
}

// After signing, the window shows the signed file: the box greys at once,
// so a countersignature cannot convert the first signature away.
TEST_F(SigningFromWindowTest, theSignedResultGreysTheBoxForTheCountersignature) {
    DialogAnswers answers;
    answers.pins = {kDemoPin};
    openWindow(document());
    control<wxCheckBox>("convertCheck").SetValue(false);
    click(MainFrame::ID_SIGN);
    const fs::path target = env_.dir() / "x-signed.pdf";
    ASSERT_TRUE(fs::exists(target)) << answers.all() << env_.log();
    EXPECT_EQ(field("documentField"), target.string());
    EXPECT_FALSE(control<wxCheckBox>("convertCheck").IsEnabled());
    EXPECT_FALSE(control<wxCheckBox>("convertCheck").GetValue());
}

// What the conversion left out is said with the success, also when the
// question after it is no longer asked.
TEST_F(SigningFromWindowTest, theSuccessMessageSaysWhatTheConversionLeftOut) {
    if (!veloris::test::haveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
    veloris::test::writeText(env_.dir() / "formular.pdf", veloris::test::annotatedPdf(2, 1));
    const std::string note = "Die Umwandlung in das sichere Format hat 2 Verknüpfungen und 1 Formularfeld entfernt.";
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "answer remembered" : "question asked");
        if (remembered) wxConfigBase::Get()->Write(kOpenSignedKey, kAnswerNo);
        fs::remove(env_.dir() / "formular-signed.pdf");
        DialogAnswers answers;
        answers.pins = {kDemoPin};
        openWindow(env_.dir() / "formular.pdf");
        control<wxCheckBox>("convertCheck").SetValue(true);
        click(MainFrame::ID_SIGN);
        ASSERT_TRUE(fs::exists(env_.dir() / "formular-signed.pdf")) << answers.all() << env_.log();
        const ShownDialog& last = answers.shown.back();
        if (remembered) {
            EXPECT_EQ(last.kind, "message");
            EXPECT_EQ(last.text, "Signatur erfolgreich !\n" + note);
        } else {
            EXPECT_EQ(last.kind, "question");
            EXPECT_EQ(last.text, "Signatur erfolgreich !\n" + note + "\nWollen sie das signierte PDF ansehen?");
        }
        closeWindow();
    }
}

}  // namespace
