// The outcome texts: one table for both languages, the window's two error
// boxes word for word, the command line's messages as veloris-sign prints
// them, and values that are never read as placeholders.

#include <gtest/gtest.h>

#include "pdf/PdfStatus.h"
#include "signing/OutcomeText.h"

namespace {

using namespace Norvik::veloris;
using namespace Norvik::veloris::signing;

SigningOutcome outcomeOf(OutcomeKind kind, std::string path = {}, int code = 0) {
    SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = std::move(path);
    outcome.code = code;
    return outcome;
}

TEST(OutcomeText, everyFailureHasWordsInBothLanguagesAndACategory) {
    for (int k = static_cast<int>(OutcomeKind::caFileUnreadable); k <= static_cast<int>(OutcomeKind::timestampFailed); ++k) {
        const auto kind = static_cast<OutcomeKind>(k);
        SCOPED_TRACE(k);
        EXPECT_FALSE(outcomeText(outcomeOf(kind), Language::english).empty());
        EXPECT_FALSE(outcomeText(outcomeOf(kind), Language::german).empty());
        EXPECT_NE(categoryOf(kind), OutcomeCategory::success);
    }
    EXPECT_TRUE(outcomeText(outcomeOf(OutcomeKind::signedDocument), Language::german).empty());
    EXPECT_EQ(categoryOf(OutcomeKind::signedDocument), OutcomeCategory::success);
}

TEST(OutcomeText, messagesReadAsEachFrontEndShowsThem) {
    SigningOutcome card = outcomeOf(OutcomeKind::cardDidNotSign);
    card.cardFailure = cms::SigningFailure::PinIncorrect;
    SigningOutcome signer = outcomeOf(OutcomeKind::noSuchSigner, {}, 5);
    signer.count = 1;
    const struct {
        SigningOutcome outcome;
        Language language;
        const char* text;
    } rows[] = {
        {outcomeOf(OutcomeKind::preparationFailed, "/d/a.pdf", PDFENCRYPTED_ERROR), Language::english,
         "cannot prepare /d/a.pdf: encrypted PDF documents cannot be signed (-10)"},
        {outcomeOf(OutcomeKind::preparationFailed, "/d/a.pdf", PDFPARSE_ERROR), Language::german,
         "Die Signatur war nicht erfolgreich! Bei der PDF Verarbeitung ist ein Fehler aufgetreten."},
        {card, Language::english, "the card did not sign: the card refused the PIN"},
        {card, Language::german, "Die Signatur war nicht erfolgreich!\nFehler im Kartenzugriff."},
        {signer, Language::english, "there is no signer 5 (1 found; see --list)"},
        {outcomeOf(OutcomeKind::targetExists, "/d/out.pdf"), Language::english,
         "/d/out.pdf exists; give --force to replace it"},
    };
    for (const auto& row : rows) EXPECT_EQ(outcomeText(row.outcome, row.language), row.text);
}

TEST(OutcomeText, aValueThatLooksLikeAPlaceholderStaysAsItIs) {
    SigningOutcome outcome = outcomeOf(OutcomeKind::writeFailed, "/d/{detail}{code}.pdf");
    outcome.detail = "cannot write the output: No space left on device";
    EXPECT_EQ(outcomeText(outcome, Language::english),
              "cannot write /d/{detail}{code}.pdf: cannot write the output: No space left on device");
}

}  // namespace
