// The outcome texts: one table for both languages, the window's two error
// boxes word for word, the command line's messages as veloris-sign prints
// them, and values that are never read as placeholders.

#include <gtest/gtest.h>

#include <cerrno>

#include "pdf/PdfStatus.h"
#include "signing/OutcomeText.h"

namespace {

using namespace Norvik::veloris;
using namespace Norvik::veloris::signing;

// Builds an outcome of the given kind, with no path and a code of 0 unless they are given.
SigningOutcome outcomeOf(OutcomeKind kind, std::string path = {}, int code = 0) {
    SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = std::move(path);
    outcome.code = code;
    return outcome;
}

TEST(OutcomeText, everyFailureHasWordsInBothLanguagesAndACategory) {
    // Walks the enum values from caFileUnreadable to timestampFailed inclusive as integers. A
    // failure kind placed outside that range is not checked here.
    for (int k = static_cast<int>(OutcomeKind::caFileUnreadable); k <= static_cast<int>(OutcomeKind::timestampFailed); ++k) {
        const auto kind = static_cast<OutcomeKind>(k);
        SCOPED_TRACE(k);
        // Each kind is rendered with only its kind set, so the text must not depend on a path,
        // code or detail being present.
        EXPECT_FALSE(outcomeText(outcomeOf(kind), Language::english).empty());
        EXPECT_FALSE(outcomeText(outcomeOf(kind), Language::german).empty());
        EXPECT_NE(categoryOf(kind), OutcomeCategory::success);
    }
    // Success has no German text, and its category is the only one allowed to be success.
    EXPECT_TRUE(outcomeText(outcomeOf(OutcomeKind::signedDocument), Language::german).empty());
    EXPECT_EQ(categoryOf(OutcomeKind::signedDocument), OutcomeCategory::success);
}

// The window's boxes keep their established first lines and name the reason
// on the next; veloris-sign prints one line.
TEST(OutcomeText, messagesReadAsEachFrontEndShowsThem) {
    // These are the fixed first lines of the window's PDF and card error boxes. Each German row
    // adds the reason on a line after them.
    const std::string pdfBox = "Die Signatur war nicht erfolgreich! Bei der PDF Verarbeitung ist ein Fehler aufgetreten.";
    const std::string cardBox = "Die Signatur war nicht erfolgreich!\nFehler im Kartenzugriff.";
    // The lambda builds a card failure with a normal PIN state and a card return value of 0,
    // unless these are given.
    auto card = [](cms::SigningFailure failure, Norvik::PinState state = Norvik::PinState::Normal,
                   unsigned long returnValue = 0) {
        SigningOutcome outcome = outcomeOf(OutcomeKind::cardDidNotSign);
        outcome.cardFailure = failure;
        outcome.pinState = state;
        outcome.cardReturnValue = returnValue;
        return outcome;
    };
    // Asks for signer 5 when only 1 signer was found. The English text reports both numbers.
    SigningOutcome signer = outcomeOf(OutcomeKind::noSuchSigner, {}, 5);
    signer.count = 1;
    // The German text comes from the ENOENT code, "Der Ordner existiert nicht.", not from the
    // English detail, which appears only in the English text.
    SigningOutcome unwritable = outcomeOf(OutcomeKind::writeFailed, "/d/fehlt/x.pdf", ENOENT);
    unwritable.detail = "cannot create the temporary file: No such file or directory";
    using cms::SigningFailure;
    using Norvik::PinState;
    // Several outcomes appear once per language, so the same value must give the expected text in
    // each.
    const struct {
        SigningOutcome outcome;
        Language language;
        std::string text;
    } rows[] = {
        {outcomeOf(OutcomeKind::preparationFailed, "/d/a.pdf", PDFENCRYPTED_ERROR), Language::english,
         "cannot prepare /d/a.pdf: encrypted PDF documents cannot be signed (-10)"},
        {outcomeOf(OutcomeKind::preparationFailed, "/d/a.pdf", PDFENCRYPTED_ERROR), Language::german,
         pdfBox + "\nDas Dokument ist verschlüsselt (Kennwortschutz) und kann nicht signiert werden."},
        {outcomeOf(OutcomeKind::preparationFailed, "/d/a.pdf", PDFPARSE_ERROR), Language::german,
         pdfBox + "\nDas PDF-Dokument kann nicht gelesen werden."},
        {card(SigningFailure::PinIncorrect), Language::english, "the card did not sign: the card refused the PIN"},
        {card(SigningFailure::PinIncorrect), Language::german, cardBox + "\nDie eingegebene PIN ist falsch."},
        {card(SigningFailure::PinIncorrect, PinState::CountLow), Language::german,
         cardBox + "\nDie eingegebene PIN ist falsch. Es bleiben nur noch wenige Versuche, bevor die PIN gesperrt "
                   "wird."},
        {card(SigningFailure::PinIncorrect, PinState::FinalTry), Language::english,
         "the card did not sign: the card refused the PIN; one try is left before the PIN is locked"},
        {card(SigningFailure::PinIncorrect, PinState::FinalTry), Language::german,
         cardBox + "\nDie eingegebene PIN ist falsch. Es bleibt nur noch ein Versuch, bevor die PIN gesperrt wird."},
        {card(SigningFailure::PinIncorrect, PinState::Locked), Language::german,
         cardBox + "\nDie eingegebene PIN ist falsch. Die PIN ist jetzt gesperrt."},
        {card(SigningFailure::Cancelled), Language::german, cardBox + "\nDie PIN-Eingabe wurde abgebrochen."},
        {card(SigningFailure::PinLocked, PinState::Locked), Language::german,
         cardBox + "\nDie PIN der Chipkarte ist gesperrt."},
        {card(SigningFailure::NoCard), Language::german,
         cardBox + "\nEs wurde keine Chipkarte gefunden. Bitte legen Sie die Karte ein."},
        // The card's own code where "Fehler im Kartenzugriff." would say it twice.
        {card(SigningFailure::CardError, PinState::Normal, 0x30), Language::german,
         cardBox + "\nDie Karte meldet den Fehler 0x00000030."},
        {card(SigningFailure::CardError, PinState::Normal, 0x30), Language::english,
         "the card did not sign: the card reported an error (0x00000030)"},
        {outcomeOf(OutcomeKind::conversionRefused, "/d/a.pdf"), Language::german,
         "Die Signatur war nicht erfolgreich!\nDas Dokument ist bereits signiert oder zertifiziert. Die Umwandlung "
         "in das sichere Format würde die vorhandenen Signaturen entfernen."},
        {unwritable, Language::german,
         "Die signierte Datei konnte nicht geschrieben werden: /d/fehlt/x.pdf\nDer Ordner existiert nicht."},
        {signer, Language::english, "there is no signer 5 (1 found; see --list)"},
        {outcomeOf(OutcomeKind::targetExists, "/d/out.pdf"), Language::english,
         "/d/out.pdf exists; give --force to replace it"},
    };
    // Every row must match exactly, line breaks included.
    for (const auto& row : rows) EXPECT_EQ(outcomeText(row.outcome, row.language), row.text);
}

// Braces in a path or detail are written as they are. Neither the code nor the detail is put into
// the path.
TEST(OutcomeText, aValueThatLooksLikeAPlaceholderStaysAsItIs) {
    SigningOutcome outcome = outcomeOf(OutcomeKind::writeFailed, "/d/{detail}{code}.pdf");
    // The detail text follows the path after ": " in the English message.
    outcome.detail = "cannot write the output: No space left on device";
    EXPECT_EQ(outcomeText(outcome, Language::english),
              "cannot write /d/{detail}{code}.pdf: cannot write the output: No space left on device");
}

}  // namespace
