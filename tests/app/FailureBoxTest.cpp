// Every failure box of the window names its reason: the box keeps its
// established text and the reason follows on the next line; veloris-sign
// says the same in English. The card states SoftHSM2 cannot produce (tries running out, a
// locked PIN, a card taken out or failing while it signs) come from the
// test module, which carries the demo card's certificate for this.

#include <gtest/gtest.h>

#include <wx/checkbox.h>

#include "signing/OutcomeText.h"
#include "tests/app/SigningWindowFixture.h"

namespace {

using namespace veloris::test::app;
using veloris::test::ScopedEnv;

const std::string kCardBox = "Die Signatur war nicht erfolgreich!\nFehler im Kartenzugriff.\n";

struct CardCase {
    const char* what;
    const char* scenario;  // of the test module
    const char* tries;     // PIN tries left when the card starts
    std::deque<std::string> pins;
    std::string reason;    // the box's last line
    const char* english;   // veloris-sign's words on the same card; none: not tried (no PIN to give)
};

class CardFailureBox : public SigningFromWindowTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardFailureBox, namesTheReasonBelowTheCardBox) {
    const CardCase& c = GetParam();
    ScopedEnv module("VELORIS_PKCS11_MODULE", VELORIS_TESTP11_PATH);
    ScopedEnv scenario("VELORIS_TESTP11_SCENARIO", c.scenario);
    ScopedEnv tries("VELORIS_TESTP11_TRIES", c.tries);
    ScopedEnv certificate("VELORIS_TESTP11_CERTIFICATE", (demoCardFolder() / "pki/C.CH.SIG.der").string());
    DialogAnswers answers;
    answers.pins = c.pins;
    openWindow(document());
    control<wxCheckBox>("convertCheck").SetValue(false);
    ASSERT_EQ(frame_->signerNames(), std::vector<std::string>{"Erika Mustermann"}) << "the test card is listed";
    click(MainFrame::ID_SIGN);
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back().text, kCardBox + c.reason) << answers.all();
    EXPECT_EQ(answers.shown.back().caption, "Error");
    EXPECT_FALSE(fs::exists(env_.dir() / "x-signed.pdf"));
    EXPECT_NE(env_.log().find("velorisPdf: Sign document returned with error: "), std::string::npos) << env_.log();

    if (!c.english) return;
    veloris::test::writeText(env_.dir() / "pin.txt", (c.pins.empty() ? std::string("4711") : c.pins.front()) + "\n");
    const auto program = veloris::test::run(
        {veloris::test::cli::signerProgram().string(), "--pin-file", (env_.dir() / "pin.txt").string(), "--ca-file",
         caFile().string(), "-o", (env_.dir() / "cli.pdf").string(), document().string()},
        {}, {"APPDATA=" + (env_.dir() / "cli").string()});
    EXPECT_EQ(program.exitCode, 3);
    EXPECT_NE(program.err.find(c.english), std::string::npos) << program.err;
}

INSTANTIATE_TEST_SUITE_P(
    TestCard, CardFailureBox,
    ::testing::Values(
        CardCase{"wrong_PIN_two_tries_left", "lockingpin", "3", {"0000"},
                 "Die eingegebene PIN ist falsch. Es bleiben nur noch wenige Versuche, bevor die PIN gesperrt wird.",
                 "the card did not sign: the card refused the PIN; only a few tries are left before the PIN is locked"},
        CardCase{"wrong_PIN_one_try_left", "lockingpin", "2", {"0000"},
                 "Die eingegebene PIN ist falsch. Es bleibt nur noch ein Versuch, bevor die PIN gesperrt wird.",
                 "the card did not sign: the card refused the PIN; one try is left before the PIN is locked"},
        // This card answers the last wrong PIN with "locked" itself.
        CardCase{"wrong_PIN_at_the_last_try", "lockingpin", "1", {"0000"}, "Die PIN der Chipkarte ist gesperrt.",
                 "the card did not sign: the PIN of the card is locked"},
        CardCase{"PIN_locked_before", "lockingpin", "0", {}, "Die PIN der Chipkarte ist gesperrt.",
                 "the card did not sign: the PIN of the card is locked"},
        CardCase{"PIN_entry_cancelled", "lockingpin", "3", {""}, "Die PIN-Eingabe wurde abgebrochen.", nullptr},
        CardCase{"card_taken_out_while_signing", "removed", "3", {},
                 "Es wurde keine Chipkarte gefunden. Bitte legen Sie die Karte ein.",
                 "the card did not sign: no card found in the chosen slot"},
        CardCase{"card_failing_while_signing", "carderror", "3", {}, "Die Karte meldet den Fehler 0x00000030.",
                 "the card did not sign: the card reported an error (0x00000030)"}),
    [](const auto& info) { return std::string(info.param.what); });

// Module and documents, with the demo card: each box with its reason, and
// the encrypted document named as such when it is opened, too.
TEST_F(SigningFromWindowTest, moduleAndDocumentFailuresNameTheirReason) {
    const std::string pdfBox = "Die Signatur war nicht erfolgreich! Bei der PDF Verarbeitung ist ein Fehler aufgetreten.";
    const std::string encrypted = "Das Dokument ist verschlüsselt (Kennwortschutz) und kann nicht signiert werden.";
    const fs::path ownerOnly = env_.dir() / "eigner.pdf";
    const fs::path withUserPassword = env_.dir() / "benutzer.pdf";
    ASSERT_EQ(veloris::test::run({"qpdf", "--encrypt", "", "eigner", "256", "--", document().string(),
                                  ownerOnly.string()})
                  .exitCode,
              0);
    ASSERT_EQ(veloris::test::run({"qpdf", "--encrypt", "nutzer", "eigner", "256", "--", document().string(),
                                  withUserPassword.string()})
                  .exitCode,
              0);

    {
        SCOPED_TRACE("a document protected by an owner password: shown, named, refused");
        DialogAnswers answers;
        openWindow(ownerOnly);
        EXPECT_EQ(field("documentField"), ownerOnly.string());
        ASSERT_EQ(answers.shown.size(), 1u) << answers.all();
        EXPECT_EQ(answers.shown[0].text, encrypted);
        click(MainFrame::ID_SIGN);
        EXPECT_EQ(answers.shown.back().text, pdfBox + "\n" + encrypted) << answers.all();
        closeWindow();
    }
    {
        SCOPED_TRACE("a document that needs a password to be read: named, not opened");
        DialogAnswers answers;
        openWindow(withUserPassword);
        EXPECT_EQ(field("documentField"), "");
        ASSERT_EQ(answers.shown.size(), 1u) << answers.all();
        EXPECT_EQ(answers.shown[0].text, encrypted);
        closeWindow();
    }
    {
        SCOPED_TRACE("the module is gone between reading the card and signing");
        DialogAnswers answers;
        openWindow(document());
        control<wxCheckBox>("convertCheck").SetValue(false);
        ScopedEnv gone("VELORIS_PKCS11_MODULE", (env_.dir() / "entfernt.so").string());
        click(MainFrame::ID_SIGN);
        ASSERT_FALSE(answers.shown.empty());
        EXPECT_TRUE(answers.shown.back().text.starts_with(
            kCardBox + "Das PKCS#11-Modul für den Kartenzugriff konnte nicht geladen werden (" +
            (env_.dir() / "entfernt.so").string()))
            << answers.all();
        closeWindow();
    }
}

}  // namespace
