// The signature panel's words without the toolkit: the document's sentence
// (worst case first), a row's verdict word, time, level and place, and the
// sentences of an open row, for reports as the verification makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "app/SignatureTexts.h"

namespace {

using namespace Norvik::veloris;
using app::Verdict;
using verify::ChangeKind;
using verify::Indication;
using verify::SubIndication;

// Local time is UTC while a test runs, so that times read the same everywhere.
class SignatureTexts : public ::testing::Test {
protected:
    // Saves any TZ the run already had before forcing UTC, so TearDown can put it back; tzset
    // makes the C library reread TZ, without which localtime would keep the zone it cached
    // earlier.
    void SetUp() override {
        // When TZ is unset, saved_ stays empty, and TearDown then unsets TZ instead of setting it.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Undoes SetUp so the UTC zone does not leak into later tests.
    void TearDown() override {
        if (saved_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved_.c_str(), 1);
        // Without this second tzset the library would go on using UTC after TZ is restored.
        tzset();
    }

    // The baseline report: a valid, intact, trusted B-LT signature of revision 2 with no timestamp
    // and no changes after it. Each test changes only the fields it is about, so every expected
    // sentence differs from the valid row only in those fields.
    static verify::SignatureReport valid() {
        verify::SignatureReport report;
        report.field = "Unterschrift";
        report.revision = 2;
        report.indication = Indication::Valid;
        report.integrity = true;
        report.trusted = true;
        report.signer.commonName = "Erika Mustermann";
        report.claimedTime = 1797455340;  // 2026-12-16 21:09 UTC
        report.level = verify::Level::BLT;
        report.subFilter = "ETSI.CAdES.detached";
        return report;
    }

private:
    std::string saved_;
};

TEST_F(SignatureTexts, RowsNameVerdictTimeLevelAndPlace) {
    verify::SignatureReport report = valid();
    report.page = 1;
    // The second argument is the document's revision count; rowOf joins it with report.revision,
    // giving "Revision 2 von 2", and appends " · Seite 1" because page is non-zero.
    app::SignatureRow row = app::rowOf(report, 2);
    EXPECT_EQ(row.verdict, Verdict::Valid);
    EXPECT_EQ(row.name, "Erika Mustermann");
    // The claimed time, formatted in local time (UTC under SetUp) as day.month.year, hour:minute.
    EXPECT_EQ(row.time, "16.12.2026, 21:09");
    EXPECT_EQ(row.verdictText, "gültig");
    EXPECT_EQ(row.level, "B-LT");
    EXPECT_EQ(row.levelHint, "mit Prüfdaten für die Langzeitprüfung");
    EXPECT_EQ(row.place, "Revision 2 von 2 · Seite 1");

    // The timestamp's time wins over the claimed one; an invisible
    // signature has no page; a document timestamp is named as such.
    report.timestampTime = 1797455400;
    // Page 0 is read as an invisible signature, so the place below has no " · Seite" part.
    report.page = 0;
    report.kind = verify::EntryKind::DocumentTimestamp;
    report.level = verify::Level::None;
    // With a revision count of 3 the place becomes "Revision 2 von 3", although report.revision is
    // still 2.
    row = app::rowOf(report, 3);
    EXPECT_EQ(row.name, "Dokumentzeitstempel");
    // timestampTime is 60 seconds after claimedTime, so the shown minute moves from 21:09 to
    // 21:10; this shows that the timestamp's time was used.
    EXPECT_EQ(row.time, "16.12.2026, 21:10");
    EXPECT_EQ(row.place, "Revision 2 von 3");
    // Level::None yields an empty level text rather than a name such as "None".
    EXPECT_TRUE(row.level.empty());
}

// The level is what the signature holds; beside it, what of that no
// trusted CA vouches for.
TEST_F(SignatureTexts, BesideTheLevelStandsWhatIsNotTrusted) {
    // One stamp serves every row: it stays intact and its imprint always matches, so only its
    // trust, and the signer's trust, vary from row to row.
    verify::TimestampDetail stamp;
    stamp.intact = true;
    stamp.trusted = false;
    stamp.imprintMatches = true;
    stamp.time = 1797455400;
    stamp.tsa.commonName = "Veloris Demo Timestamp";
    // Each row names the signer's trust, the TSA's trust and a level, together with the exact
    // "untrusted" text expected beside the level, which is empty when both are trusted.
    struct Row {
        const char* what;
        bool signerTrusted;
        bool stampTrusted;
        verify::Level level;
        const char* untrusted;
    } rows[] = {
        {"all trusted", true, true, verify::Level::BT, ""},
        {"the signer's root unknown", false, true, verify::Level::BLTA, "Zertifikat nicht vertrauenswürdig"},
        {"the TSA unknown", true, false, verify::Level::BT, "Zeitstempel nicht vertrauenswürdig"},
        {"both unknown", false, false, verify::Level::Pkcs7T, "Zertifikat und Zeitstempel nicht vertrauenswürdig"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        verify::SignatureReport report = valid();
        report.trusted = row.signerTrusted;
        report.level = row.level;
        // valid is set together with trusted, so an untrusted stamp is never also reported as
        // fully valid.
        stamp.trusted = row.stampTrusted;
        stamp.valid = row.stampTrusted;
        // The stamp is set in the list, in the single-stamp field and as the report's timestamp
        // time, so the row, the detail lines and timeSentence all see the same stamp.
        report.timestamps = {stamp};
        report.timestamp = stamp;
        report.timestampTime = stamp.time;
        const app::SignatureRow shown = app::rowOf(report, 2);
        // The level shown is the plain name of the level the signature holds; missing trust does
        // not lower it, so B-LTA stays B-LTA even when the signer's root is unknown.
        EXPECT_EQ(shown.level, verify::nameOf(row.level));
        EXPECT_FALSE(shown.levelHint.empty());
        EXPECT_EQ(shown.untrusted, row.untrusted);
        // A hint is expected exactly when there is an untrusted text, and none for the all-trusted
        // row.
        EXPECT_EQ(shown.untrustedHint.empty(), std::string(row.untrusted).empty());
        const std::vector<app::DetailGroup> groups = app::detailGroups(report, 2);
        // Searches every detail group, so the test does not depend on which group holds a line.
        const auto has = [&](const std::string& line) {
            return std::ranges::any_of(groups, [&](const app::DetailGroup& group) {
                return std::ranges::find(group.lines, line) != group.lines.end();
            });
        };
        // An untrusted TSA changes the stamp line from "(geprüft)" to a wording that still says
        // the stamp is unchanged.
        EXPECT_TRUE(has("Zeitstempel: 16.12.2026, 21:10 von Veloris Demo Timestamp " +
                        std::string(row.stampTrusted ? "(geprüft)" : "(unverändert, Zeitstempeldienst nicht vertrauenswürdig)")));
        const std::string levelLine = "Niveau: " + std::string(verify::nameOf(row.level)) + " – " + app::levelHint(row.level);
        // *row.untrusted tests the first character, so the parenthesised untrusted text is
        // appended only when it is non-empty; for example, "Niveau: B-T – <hint>" stays bare in
        // the all-trusted row.
        EXPECT_TRUE(has(*row.untrusted ? levelLine + " (" + row.untrusted + ")" : levelLine));
        // The time sentence names the timestamp as its source in both cases and adds the TSA's
        // lack of trust in parentheses only when it applies.
        EXPECT_EQ(app::timeSentence(report), row.stampTrusted
                                                 ? "Zeitpunkt laut Zeitstempel: 16.12.2026, 21:10"
                                                 : "Zeitpunkt laut Zeitstempel (Zeitstempeldienst nicht vertrauenswürdig): "
                                                   "16.12.2026, 21:10");
    }
    // Checked outside the table because no row uses Pkcs7LTA.
    EXPECT_EQ(app::levelHint(verify::Level::Pkcs7LTA),
              "PKCS#7-Signatur mit Prüfdaten und Archivzeitstempel für die Langzeitprüfung");
}

TEST_F(SignatureTexts, TheDocumentsSentenceTakesTheWorstVerdict) {
    verify::SignatureReport invalid = valid();
    invalid.indication = Indication::Invalid;
    invalid.subIndication = SubIndication::HashFailure;
    verify::SignatureReport changed = valid();
    // A change in revision 3 that the signature does not allow; the indication stays Valid, so
    // only the text logic decides how this report reads.
    changed.changesAfter = {{3, ChangeKind::Other, false, "page content changed"}};
    verify::SignatureReport allowedChange = valid();
    // The same kind of entry, but allowed, which keeps the signature counted as valid in the first
    // row.
    allowedChange.changesAfter = {{3, ChangeKind::Annotation, true, ""}};
    struct Row {
        std::vector<verify::SignatureReport> signatures;
        const char* sentence;
    } rows[] = {
        {{valid(), allowedChange}, "Alle Signaturen sind gültig."},
        // A change the signature does not allow leaves it unconfirmed.
        {{valid(), changed}, "Mindestens eine Signatur konnte nicht vollständig geprüft werden."},
        {{changed, invalid, valid()}, "Mindestens eine Signatur ist ungültig."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence);
        // Only the signatures differ between rows; documentSentence has to rank them, so one
        // invalid signature outweighs an unconfirmed one, and an unconfirmed one outweighs any
        // number of valid ones.
        EXPECT_EQ(app::documentSentence({"x.pdf", true, row.signatures, "", 3}), row.sentence);
    }
    // verdictOf demotes a report whose indication is Valid to Indeterminate when it has a change
    // that is not allowed.
    EXPECT_EQ(app::verdictOf(changed), Verdict::Indeterminate);
    EXPECT_EQ(app::verdictWord(app::verdictOf(changed)), "unbestimmt");
}

TEST_F(SignatureTexts, AnOpenRowSaysVerdictChangesTrustRevocationAndTime) {
    struct Row {
        const char* what;
        void (*change)(verify::SignatureReport&);
        std::vector<std::string> sentences;
    } rows[] = {
        {"valid, nothing changed", [](verify::SignatureReport&) {},
         {"Signatur ist gültig.", "Das Dokument wurde seit der Signatur nicht verändert.", "Zertifikat ist vertrauenswürdig.",
          "Sperrstatus wurde nicht geprüft.",
          "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): 16.12.2026, 21:09"}},
        {"allowed changes and a timestamp",
         [](verify::SignatureReport& r) {
             // Three allowed changes, two of them of kind Signature; the expected sentence names
             // each kind once, in the order each first appears: "weitere Signatur, Kommentar".
             r.changesAfter = {{3, ChangeKind::Signature, true, ""}, {4, ChangeKind::Annotation, true, ""},
                               {4, ChangeKind::Signature, true, ""}};
             // Only 5 seconds after claimedTime, so the minute stays 21:09, yet the sentence
             // switches its source to the timestamp.
             r.timestampTime = 1797455345;
             // A Good status turns "Sperrstatus wurde nicht geprüft." into "Zertifikat ist nicht
             // widerrufen."
             r.revocation = verify::RevocationStatus::Good;
         },
         {"Signatur ist gültig.",
          "Nach der Signatur wurden zulässige Änderungen vorgenommen (weitere Signatur, Kommentar).",
          "Zertifikat ist vertrauenswürdig.", "Zertifikat ist nicht widerrufen.",
          "Zeitpunkt laut Zeitstempel: 16.12.2026, 21:09"}},
        {"changed after signing",
         [](verify::SignatureReport& r) {
             r.indication = Indication::Indeterminate;
             r.subIndication = SubIndication::SigConstraintsFailure;
             // An unallowed change gives two sentences: one explaining the sub-indication and one
             // from the change list.
             r.changesAfter = {{3, ChangeKind::Other, false, ""}};
         },
         {"Gültigkeit unbestimmt: Die Signatur konnte nicht vollständig geprüft werden.",
          "Das Dokument wurde nach der Signatur so verändert, wie es die Signatur nicht erlaubt.",
          "Das Dokument wurde nach der Signatur verändert.", "Zertifikat ist vertrauenswürdig.",
          "Sperrstatus wurde nicht geprüft.",
          "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): 16.12.2026, 21:09"}},
        {"bytes changed, issuer unknown",
         [](verify::SignatureReport& r) {
             r.indication = Indication::Invalid;
             r.subIndication = SubIndication::HashFailure;
             // Hash failure and an untrusted signer together; the change sentence still says that
             // nothing changed, because changesAfter stays empty.
             r.trusted = false;
         },
         {"Signatur ist ungültig: Die signierten Daten wurden verändert.",
          "Die Prüfsumme der signierten Bytes stimmt nicht mit der signierten überein.",
          "Das Dokument wurde seit der Signatur nicht verändert.", "Zertifikat ist nicht vertrauenswürdig.",
          "Sperrstatus wurde nicht geprüft.",
          "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): 16.12.2026, 21:09"}},
        {"revoked",
         [](verify::SignatureReport& r) {
             r.indication = Indication::Invalid;
             r.subIndication = SubIndication::Revoked;
             r.revocation = verify::RevocationStatus::Revoked;
             verify::RevocationDetail detail;
             detail.status = verify::RevocationStatus::Revoked;
             // Exactly 86400 seconds before claimedTime, so the revocation date reads 15.12.2026;
             // the revocation sentence shows only the date.
             detail.revokedAt = 1797368940;  // the day before
             r.revocationDetails = {detail};
         },
         {"Signatur ist ungültig: Das Zertifikat wurde vor der Signatur widerrufen.",
          "Das Zertifikat des Unterzeichners wurde widerrufen, bevor die Signatur entstand.",
          "Das Dokument wurde seit der Signatur nicht verändert.", "Zertifikat ist vertrauenswürdig.",
          "Zertifikat wurde am 15.12.2026 widerrufen.",
          "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): 16.12.2026, 21:09"}},
        {"no chain, expired",
         [](verify::SignatureReport& r) {
             r.indication = Indication::Indeterminate;
             r.subIndication = SubIndication::NoCertificateChainFound;
             // With no chain found, an untrusted signer reads "Aussteller des Zertifikats ist
             // unbekannt." instead of "Zertifikat ist nicht vertrauenswürdig."
             r.trusted = false;
         },
         {"Gültigkeit unbestimmt: Die Signatur konnte nicht vollständig geprüft werden.",
          "Das Zertifikat führt zu keiner vertrauenswürdigen Zertifizierungsstelle.",
          "Das Dokument wurde seit der Signatur nicht verändert.", "Aussteller des Zertifikats ist unbekannt.",
          "Sperrstatus wurde nicht geprüft.",
          "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): 16.12.2026, 21:09"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        verify::SignatureReport report = valid();
        // Each row's lambda edits a fresh copy of valid(), so the rows cannot affect one another.
        row.change(report);
        EXPECT_EQ(app::rowSentences(report), row.sentences);
    }
}

TEST_F(SignatureTexts, TheDetailsDialogHasItsFiveGroups) {
    verify::SignatureReport report = valid();
    report.signer.subject = "CN=Erika Mustermann,C=DE";
    report.signer.issuer = "CN=Norvik CA,C=DE";
    report.signer.serial = "0x1001";
    report.signingCertificate.qcCompliance = true;
    report.signingCertificate.qcSscd = true;
    // Digest, signature algorithm and key; the line checked below names the second and third
    // entries.
    report.algorithms = {"SHA-256", "ECDSA", "EC P-256"};
    report.changesAfter = {{3, ChangeKind::FormFill, true, ""}};
    report.reason = "Freigabe";
    // Revision count 3, so the place line reads "Revision 2 von 3".
    const std::vector<app::DetailGroup> groups = app::detailGroups(report, 3);
    // ASSERT rather than EXPECT, because the loop and the groups[i] lookups below index into the
    // result.
    ASSERT_EQ(groups.size(), 5u);
    const char* headings[] = {"Ergebnis", "Änderungen am Dokument", "Signiert von", "Zeit", "Signatur"};
    for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].heading, headings[i]);
    const auto has = [](const app::DetailGroup& group, const std::string& line) {
        return std::ranges::find(group.lines, line) != group.lines.end();
    };
    EXPECT_TRUE(has(groups[1], "Revision 3: Formular ausgefüllt (zulässig)"));
    EXPECT_TRUE(has(groups[2], "Qualifiziertes Zertifikat"));
    EXPECT_TRUE(has(groups[2], "Schlüssel in einer qualifizierten Signaturerstellungseinheit"));
    EXPECT_TRUE(has(groups[2], "Aussteller: CN=Norvik CA,C=DE"));
    // valid() carries no timestamp, so the time group says so instead of showing a time.
    EXPECT_TRUE(has(groups[3], "Kein Zeitstempel"));
    EXPECT_TRUE(has(groups[4], "Niveau: B-LT – mit Prüfdaten für die Langzeitprüfung"));
    EXPECT_TRUE(has(groups[4], "Signaturverfahren: ECDSA, EC P-256"));
    EXPECT_TRUE(has(groups[4], "Revision 2 von 3"));
    EXPECT_TRUE(has(groups[4], "Grund: Freigabe"));
}

}  // namespace

// In another language each text is looked up whole, and the values go where
// the translation puts them.
TEST_F(SignatureTexts, TheWindowsLanguageTranslatesWholeSentencesAndPlacesTheirValues) {
    // Keys are the German catalogue texts, with placeholders left in place; the date format is
    // itself an entry, so the translation also decides the order of the date's fields.
    const std::map<std::string, std::string> english{
        {"gültig", "valid"},
        {"Revision %s von %s", "revision %s of %s"},
        {"Seite %s", "page %s"},
        {"Signatur ist ungültig: %s.", "Signature is invalid: %s."},
        {"Die signierten Daten wurden verändert", "the signed data was changed"},
        {"Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): %s", "Signer's computer time: %s"},
        {"%d.%m.%Y, %H:%M", "%Y-%m-%d %H:%M"},
    };
    // Falls back to the German text for any key the map lacks.
    app::useTextTranslation([&english](const char* german) {
        const auto found = english.find(german);
        return found == english.end() ? std::string(german) : found->second;
    });
    verify::SignatureReport report = valid();
    report.page = 3;
    const app::SignatureRow row = app::rowOf(report, 4);
    EXPECT_EQ(row.verdictText, "valid");
    // Both pieces of the place are translated separately, and then joined with " · ".
    EXPECT_EQ(row.place, "revision 2 of 4 · page 3");
    EXPECT_EQ(app::timeSentence(report), "Signer's computer time: 2026-12-16 21:09");  // the date as English writes it
    report.indication = Indication::Invalid;
    report.subIndication = SubIndication::HashFailure;
    // The reason is translated as its own entry and put where the translated frame has its %s,
    // before the frame's full stop.
    EXPECT_EQ(app::verdictSentence(report), "Signature is invalid: the signed data was changed.");
    // A text the catalogue lacks stays German rather than vanishing.
    EXPECT_EQ(app::trustSentence(valid()), "Zertifikat ist vertrauenswürdig.");
    // Passing nullptr goes back to the German texts, which the next line checks.
    app::useTextTranslation(nullptr);
    EXPECT_EQ(app::rowOf(valid(), 2).place, "Revision 2 von 2");
}
