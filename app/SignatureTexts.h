#pragma once
// What the window says about the signatures of a document, apart from the
// toolkit: the panel's sentence for the whole document, a row per
// signature (verdict word, signer, time, level, revision and page), the
// sentences of an expanded row and the groups of the details dialog. German
// as the rest of the window; "Signatur" throughout. Times are local, as
// "16.12.2026, 21:09".

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "verify/SignatureReport.h"

namespace Norvik::veloris::app {

// How the German texts below become the window's language: translate gets
// each text as written here and gives it back in that language (the
// window's catalogue). Set once at start-up; unset, the texts stay German.
void useTextTranslation(std::function<std::string(const char*)> translate);

// The verdict as the window shows it: an invalid signature is invalid;
// anything that could not be confirmed (an indeterminate signature, a change
// after signing that it does not allow) is indeterminate.
enum class Verdict { Valid, Invalid, Indeterminate };

Verdict verdictOf(const verify::SignatureReport& report);

// "gültig", "ungültig", "unbestimmt".
std::string verdictWord(Verdict verdict);

// The top bar, worst case first: "Mindestens eine Signatur ist ungültig.",
// "Mindestens eine Signatur konnte nicht vollständig geprüft werden.",
// "Alle Signaturen sind gültig.".
std::string documentSentence(const verify::FileReport& file);

// "16.12.2026, 21:09" in local time.
std::string localTime(std::time_t instant);

struct SignatureRow {
    Verdict verdict = Verdict::Indeterminate;
    std::string name;         // the signer's common name; for a document timestamp "Dokumentzeitstempel"
    std::string time;         // the timestamp's, else the claimed one; empty when none
    std::string verdictText;  // "gültig"
    std::string level;        // "B-LT"; empty when none
    std::string levelHint;    // "mit Prüfdaten für die Langzeitprüfung"
    std::string untrusted;    // beside the level: "Zertifikat nicht vertrauenswürdig"; empty when all is trusted
    std::string untrustedHint;  // why that does not lower the level, for a tooltip
    std::string place;        // "Revision 1 von 2 · Seite 1"
};

SignatureRow rowOf(const verify::SignatureReport& report, int revisions);

// What "B-B" to "B-LTA" (and "PKCS7-B" to "PKCS7-LTA") mean, for a tooltip.
std::string levelHint(verify::Level level);

// What of a signature is not trusted, in a few words: its certificate
// (no chain to a trusted CA), its timestamps (intact, but their TSA not
// trusted), or both; empty when nothing it rests on is untrusted. The level
// says what the signature holds; this says what of it is vouched for.
std::string untrustedText(const verify::SignatureReport& report);

// The expanded row's sentences: the verdict (with its reason), the changes
// since, the certificate's trust, its revocation, the time.
std::vector<std::string> rowSentences(const verify::SignatureReport& report);

// "Signatur ist gültig." / "Signatur ist ungültig: <Grund>." /
// "Gültigkeit unbestimmt: Die Signatur konnte nicht vollständig geprüft werden."
std::string verdictSentence(const verify::SignatureReport& report);
// The sub-indication explained in a sentence; empty when valid.
std::string reasonSentence(const verify::SignatureReport& report);
std::string changesSentence(const verify::SignatureReport& report);
std::string trustSentence(const verify::SignatureReport& report);
// "Zeitstempel ist nicht vertrauenswürdig." for an intact signature
// timestamp whose TSA is not trusted; empty otherwise.
std::string timestampTrustSentence(const verify::SignatureReport& report);
std::string revocationSentence(const verify::SignatureReport& report);
std::string timeSentence(const verify::SignatureReport& report);

// One group of the details dialog: a heading and its lines.
struct DetailGroup {
    std::string heading;
    std::vector<std::string> lines;
};

// "Ergebnis", "Änderungen am Dokument", "Signiert von", "Zeit", "Signatur".
std::vector<DetailGroup> detailGroups(const verify::SignatureReport& report, int revisions);

// The certificates of the signer's chain as lines for "Zertifikat anzeigen":
// per certificate its subject, issuer, serial, validity, key, usage,
// qualified statements and fingerprint.
std::vector<DetailGroup> certificateGroups(const verify::SignatureReport& report);

}  // namespace Norvik::veloris::app
