/*
 * Turns a SigningOutcome into the words shown to the person, in English or in German. Each outcome
 * kind has one row in a fixed table holding its category, an English pattern, a German pattern and
 * an optional second German line. outcomeText picks that row, then expand fills the placeholders
 * from the outcome's fields. The texts for {engine}, {card} and {system} are built on demand from
 * the outcome's code, card failure, PIN state and card return value, through the same helpers that
 * describeEngineStatus and describeCardFailure expose.
 */
#include "signing/OutcomeText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf/PdfStatus.h"

namespace Norvik::veloris::signing {

namespace {

// Placeholders: {path}, {detail}, {code}, {count}, {engine} (the engine
// status in words; German: as a sentence), {card} (the card failure in
// words, with what the card says about the PIN; German: as sentences),
// {system} (German: why a file could not be written, from its errno).
struct OutcomeRow {
    OutcomeKind kind;
    OutcomeCategory category;
    std::string_view english;
    std::string_view german;
    // This line is expanded like the others. When the result is empty, outcomeText adds no second
    // line, so a "{system}" with an unlisted errno and no detail leaves the German message as a
    // single line.
    std::string_view germanReason = {};  // the line below the German text; none when empty
};

// The two boxes of the desktop program's signing run stand as the window
// has always shown them; the reason follows on the next line. The other
// German texts follow their tone.
constexpr std::string_view kPdfFailedGerman =
    "Die Signatur war nicht erfolgreich! Bei der PDF Verarbeitung ist ein Fehler aufgetreten.";
// The embedded newline makes every card box two lines long before any reason line is added below
// it.
constexpr std::string_view kCardFailedGerman = "Die Signatur war nicht erfolgreich!\nFehler im Kartenzugriff.";

// There is one row per outcome kind, and rowOf searches them in order. If a kind were listed
// twice, only its first row would ever be used.
constexpr std::array<OutcomeRow, 21> kOutcomes = {{
    {OutcomeKind::signedDocument, OutcomeCategory::success, "", ""},
    {OutcomeKind::caFileUnreadable, OutcomeCategory::usage, "cannot read the CA file {path}: {detail}",
     "Die Datei der vertrauenswürdigen Zertifikate {path} kann nicht gelesen werden: {detail}"},
    {OutcomeKind::caFileIncomplete, OutcomeCategory::usage, "the CA file {path} cannot be read completely",
     "Die Datei der vertrauenswürdigen Zertifikate {path} kann nicht vollständig gelesen werden."},
    {OutcomeKind::sealKindUnknown, OutcomeCategory::usage,
     "the seal {path} is not a PNG, JPEG or XML seal template",
     "Das Signatursiegel {path} ist weder ein PNG- oder JPEG-Bild noch eine XML-Siegelvorlage."},
    {OutcomeKind::sealUnreadable, OutcomeCategory::document, "cannot read the seal {path}: {detail}",
     "Das Signatursiegel {path} kann nicht gelesen werden: {detail}"},
    {OutcomeKind::sealTemplateInvalid, OutcomeCategory::document,
     "the seal template {path} cannot be read (code {code})",
     "Das Signatursiegel {path} ist fehlerhaft (Code {code})."},
    {OutcomeKind::documentUnreadable, OutcomeCategory::document, "cannot read {path}: {detail}",
     "Das Dokument {path} kann nicht gelesen werden: {detail}"},
    {OutcomeKind::conversionFailed, OutcomeCategory::document, "cannot prepare {path}: {detail}",
     "Die Signatur war nicht erfolgreich! Die Umwandlung in das sichere Format ist fehlgeschlagen."},
    {OutcomeKind::conversionRefused, OutcomeCategory::document,
     "{path} is signed or certified, and converting it (--convert) would remove its signatures; it was not "
     "converted and not signed (sign it without --convert)",
     "Die Signatur war nicht erfolgreich!",
     "Das Dokument ist bereits signiert oder zertifiziert. Die Umwandlung in das sichere Format würde die "
     "vorhandenen Signaturen entfernen."},
    {OutcomeKind::preparationFailed, OutcomeCategory::document, "cannot prepare {path}: {engine}",
     kPdfFailedGerman, "{engine}"},
    {OutcomeKind::embeddingFailed, OutcomeCategory::document, "cannot embed the signature: {engine}",
     kPdfFailedGerman, "{engine}"},
    {OutcomeKind::moduleNotLoaded, OutcomeCategory::card, "the PKCS#11 module cannot be loaded; tried {detail}",
     kCardFailedGerman,
     "Das PKCS#11-Modul für den Kartenzugriff konnte nicht geladen werden ({detail})."},
    {OutcomeKind::cardUnavailable, OutcomeCategory::card, "{card}", kCardFailedGerman, "{card}"},
    {OutcomeKind::noCard, OutcomeCategory::card, "no card found",
     kCardFailedGerman, "Es wurde keine Chipkarte gefunden. Bitte legen Sie die Karte ein."},
    {OutcomeKind::noSuchSigner, OutcomeCategory::card, "there is no signer {code} ({count} found; see --list)",
     "Bitte wählen Sie einen Signator für die Signatur aus."},
    {OutcomeKind::certificateUnreadable, OutcomeCategory::card, "cannot read the signer's certificate: {card}",
     kCardFailedGerman, "{card}"},
    {OutcomeKind::cardDidNotSign, OutcomeCategory::card, "the card did not sign: {card}",
     kCardFailedGerman, "{card}"},
    {OutcomeKind::targetExists, OutcomeCategory::output, "{path} exists; give --force to replace it",
     "Die Zieldatei {path} existiert bereits."},
    {OutcomeKind::writeFailed, OutcomeCategory::output, "cannot write {path}: {detail}",
     "Die signierte Datei konnte nicht geschrieben werden: {path}", "{system}"},
    {OutcomeKind::cancelled, OutcomeCategory::cancelled, "signing was cancelled",
     "Die Signatur wurde abgebrochen."},
    // A signature without its timestamp is not what was asked for: the
    // run stops like a card failure, and nothing is written.
    {OutcomeKind::timestampFailed, OutcomeCategory::card, "no timestamp: {detail}",
     "Die Signatur war nicht erfolgreich!\nDer Zeitstempeldienst {path} hat nicht geantwortet ({detail})."},
}};

// A linear search over the rows. outcomeText and categoryOf each call it once per outcome.
const OutcomeRow& rowOf(OutcomeKind kind) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.kind == kind) return row;
    return kOutcomes.front();  // unreachable: every kind has its row (tested)
}

// An engine status in both languages. The German words start in lower case so that
// describeEngineStatus can capitalise them into a sentence.
struct EngineWords {
    std::string_view english;
    std::string_view german;
};

// Maps the engine's numeric status to words. Any status not listed falls to the generic "the PDF
// engine failed" words.
EngineWords engineWordsFor(int status) {
    switch (status) {
    case PDFMEMORY_ERROR: return {"not enough memory to read the document", "nicht genug Speicher für das Dokument"};
    case PDFPARSE_ERROR: return {"the PDF document cannot be parsed", "das PDF-Dokument kann nicht gelesen werden"};
    case PDFFORMAT_ERROR:
        return {"the file is not a well-formed PDF document", "die Datei ist kein fehlerfreies PDF-Dokument"};
    case PDFUPDATEFULL_ERROR:
        return {"the signature update does not fit its buffer", "die Signaturdaten passen nicht in ihren Puffer"};
    case PDFOBJNUM_ERROR:
        return {"the objects of the signature update cannot be numbered",
                "die Objekte der Signatur können nicht nummeriert werden"};
    case PDFENCRYPTED_ERROR:
        return {"encrypted PDF documents cannot be signed",
                "das Dokument ist verschlüsselt (Kennwortschutz) und kann nicht signiert werden"};
    case PDFOFFSET_ERROR: return {"the document is too large to be signed", "das Dokument ist zu groß zum Signieren"};
    case PDFHASH_ERROR:
        return {"the document digest cannot be computed", "der Hashwert des Dokuments kann nicht berechnet werden"};
    case PDFPAGE_ERROR:
        return {"the page for the signature does not exist", "die Seite für die Signatur existiert nicht"};
    case PDFSIGNATURESIZE_ERROR:
        return {"the signature does not fit the space reserved for it",
                "die Signatur passt nicht in den für sie reservierten Platz"};
    case PDFSEAL_ERROR: return {"the seal picture cannot be drawn", "das Siegelbild kann nicht gezeichnet werden"};
    // These five statuses share one message. In English the appended number still tells them
    // apart.
    case PDFXREFSTREAM_ERROR:
    case PDFXREFINDEX_ERROR:
    case PDFPREDICTOR_ERROR:
    case PDFPNGPREDICTOR_ERROR:
    case PDFXREFDATA_ERROR:
        return {"the cross-reference stream of the document cannot be read",
                "der Querverweis-Datenstrom des Dokuments kann nicht gelesen werden"};
    case PDFXREFDAMAGED_ERROR:
        return {"the cross-reference table of the document is damaged; open and save it in a PDF program first",
                "die Querverweistabelle des Dokuments ist beschädigt; bitte öffnen und speichern Sie es zuerst "
                "in einem PDF-Programm"};
    case PDFCERTIFIED_ERROR:
        return {"the document is certified and allows no changes; a signature would break its certification",
                "das Dokument ist zertifiziert und erlaubt keine Änderungen; eine Signatur würde die "
                "Zertifizierung ungültig machen"};
    default: return {"the PDF engine failed", "die PDF-Verarbeitung ist fehlgeschlagen"};
    }
}

// The English words for each card failure; the German counterpart comes from
// cms::signingFailureNotice.
const char* englishCardWords(cms::SigningFailure failure) {
    using cms::SigningFailure;
    switch (failure) {
    case SigningFailure::None: return "no failure";
    case SigningFailure::NoModule: return "the PKCS#11 module cannot be loaded";
    case SigningFailure::NoCard: return "no card found in the chosen slot";
    case SigningFailure::CertificateNotFound: return "the card holds no certificate for this kind of signature";
    case SigningFailure::KeyNotFound: return "the card holds no key for this kind of signature";
    case SigningFailure::NoPinPrompt: return "the card needs a PIN and nobody can be asked";
    case SigningFailure::Cancelled: return "the PIN entry was cancelled";
    case SigningFailure::PinIncorrect: return "the card refused the PIN";
    case SigningFailure::PinLocked: return "the PIN of the card is locked";
    case SigningFailure::CardError: return "the card reported an error";
    case SigningFailure::InvalidDigest: return "the document digest is not a SHA-256 digest";
    case SigningFailure::UnexpectedSignature: return "the card returned no valid signature";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "the card reported an error";
}

// What the card said about the PIN's tries after refusing it.
std::string_view triesLeft(PinState state, Language language) {
    // The German pieces begin with a space and end with a full stop, so they follow a German
    // sentence. The English ones begin with "; " so they extend the English clause.
    const bool german = language == Language::german;
    switch (state) {
    case PinState::Normal: return {};
    case PinState::CountLow:
        return german ? " Es bleiben nur noch wenige Versuche, bevor die PIN gesperrt wird."
                      : "; only a few tries are left before the PIN is locked";
    case PinState::FinalTry:
        return german ? " Es bleibt nur noch ein Versuch, bevor die PIN gesperrt wird."
                      : "; one try is left before the PIN is locked";
    case PinState::Locked: return german ? " Die PIN ist jetzt gesperrt." : "; the PIN is now locked";
    }
    return {};
}

// Formats the value as "0x" followed by at least eight upper-case hex digits, so 255 becomes
// "0x000000FF". The 24 bytes hold even a 64-bit value: "0x", 16 digits and the terminator.
std::string hexCode(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

// Builds the {card} text from the plain failure words. For a refused PIN it adds the
// remaining-tries note. For a card error with a nonzero return value it adds the card's code: in
// German the code replaces the words entirely, while in English it is appended in parentheses. For
// example, return value 6 gives "the card reported an error (0x00000006)".
std::string cardWords(const SigningOutcome& outcome, Language language) {
    std::string words = describeCardFailure(outcome.cardFailure, language);
    if (outcome.cardFailure == cms::SigningFailure::PinIncorrect) words += triesLeft(outcome.pinState, language);
    // "Fehler im Kartenzugriff." says nothing the box has not said: the
    // card's own code is the reason then.
    if (outcome.cardFailure == cms::SigningFailure::CardError && outcome.cardReturnValue != 0)
        words = language == Language::german ? "Die Karte meldet den Fehler " + hexCode(outcome.cardReturnValue) + "."
                                             : words + " (" + hexCode(outcome.cardReturnValue) + ")";
    return words;
}

// Why a file could not be written, in German, from its errno; the system's
// own (English) words for the rarer causes.
std::string germanSystemReason(const SigningOutcome& outcome) {
    // Here outcome.code holds the errno of the failed write. EACCES and EPERM share one sentence,
    // as do ENOENT and ENOTDIR, and ENOSPC and EDQUOT.
    switch (outcome.code) {
    case EACCES:
    case EPERM: return "Sie haben keine Schreibrechte für diesen Ordner.";
    case ENOENT:
    case ENOTDIR: return "Der Ordner existiert nicht.";
    case ENOSPC:
    case EDQUOT: return "Auf dem Datenträger ist nicht genug Platz.";
    case EROFS: return "Der Datenträger ist schreibgeschützt.";
    case EISDIR: return "Am Zielort befindet sich ein Ordner.";
    // For any other errno this returns the outcome's detail after "Ursache: ". When there is no
    // detail it returns nothing, which drops the German reason line entirely.
    default: return outcome.detail.empty() ? std::string() : "Ursache: " + outcome.detail;
    }
}

// For example, (1, "form field", "form fields") gives "1 form field" and 3 gives "3 form fields".
// Zero takes the plural form.
std::string countedNoun(int count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The pattern with its placeholders filled in. One pass: a value that
// itself holds "{path}" or the like (a file name may) is never expanded
// again.
std::string expand(std::string_view pattern, const SigningOutcome& outcome, Language language) {
    // Resolves a placeholder name to its text. {code}, {engine} and {system} all read
    // outcome.code, as a plain number, an engine status and an errno respectively.
    auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "path") return outcome.path;
        if (name == "detail") return outcome.detail;
        if (name == "code") return std::to_string(outcome.code);
        if (name == "count") return std::to_string(outcome.count);
        if (name == "engine") return describeEngineStatus(outcome.code, language);
        if (name == "card") return cardWords(outcome, language);
        if (name == "system") return germanSystemReason(outcome);
        // An unknown name yields no value, so its braces and name are copied through unchanged.
        return std::nullopt;
    };
    std::string text;
    std::size_t at = 0;
    while (at < pattern.size()) {
        // Finds the next "{" and its closing "}". If either is missing, the loop ends and the rest
        // of the pattern is appended as it stands, so "a {b" stays "a {b".
        const std::size_t open = pattern.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) break;
        text.append(pattern.substr(at, open - at));
        const std::optional<std::string> value = valueOf(pattern.substr(open + 1, close - open - 1));
        // The value is appended once, and scanning resumes after the pattern's "}", never inside
        // the value. A path "x{detail}.pdf" is therefore shown exactly as written.
        text.append(value ? *value : std::string(pattern.substr(open, close - open + 1)));
        at = close + 1;
    }
    // Appends the text after the last placeholder, or everything from an unmatched "{" onwards.
    text.append(pattern.substr(std::min(at, pattern.size())));
    return text;
}

}  // namespace

// The category comes from the same row as the words, so the two cannot disagree for any kind.
OutcomeCategory categoryOf(OutcomeKind kind) { return rowOf(kind).category; }

std::string describeEngineStatus(int status, Language language) {
    const EngineWords words = engineWordsFor(status);
    // English keeps the numeric status after the words, so statuses that share one message remain
    // distinguishable in the log.
    if (language == Language::english) return std::string(words.english) + " (" + std::to_string(status) + ")";
    // A sentence for the window's box; the code stands in the log.
    std::string sentence(words.german);
    // Capitalises the first byte and adds a full stop, so "das Dokument ist zu groß zum Signieren"
    // becomes "Das Dokument ist zu groß zum Signieren.". The byte is passed to toupper as unsigned
    // char because a negative char value would be undefined behaviour there.
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + ".";
}

std::string describeCardFailure(cms::SigningFailure failure, Language language) {
    // German comes from the card layer's own notice text, English from the switch above.
    if (language == Language::german) return cms::signingFailureNotice(failure);
    return englishCardWords(failure);
}

// English uses the expanded pattern alone. German uses the main text plus, when it expands to
// something non-empty, the reason on a new line. For example, noCard gives the two-line card box
// followed by "Es wurde keine Chipkarte gefunden. Bitte legen Sie die Karte ein.".
std::string outcomeText(const SigningOutcome& outcome, Language language) {
    const OutcomeRow& row = rowOf(outcome.kind);
    if (language == Language::english) return expand(row.english, outcome, language);
    std::string text = expand(row.german, outcome, language);
    const std::string reason = expand(row.germanReason, outcome, language);
    if (!reason.empty()) text += "\n" + reason;
    return text;
}

// Collects at most two parts, links before form fields, and joins them with "and" or "und". For
// example, 2 dropped links and 1 dropped form field give "the conversion into the archival format
// left out 2 link annotations and 1 form field". Counts of zero or below are left out, and if
// nothing remains the text is empty.
std::string conversionLossText(const SigningOutcome& outcome, Language language) {
    std::vector<std::string> parts;
    const bool german = language == Language::german;
    if (outcome.droppedLinks > 0)
        parts.push_back(german ? countedNoun(outcome.droppedLinks, "Verknüpfung", "Verknüpfungen")
                               : countedNoun(outcome.droppedLinks, "link annotation", "link annotations"));
    if (outcome.droppedFormFields > 0)
        parts.push_back(german ? countedNoun(outcome.droppedFormFields, "Formularfeld", "Formularfelder")
                               : countedNoun(outcome.droppedFormFields, "form field", "form fields"));
    if (parts.empty()) return {};
    const std::string what = parts.size() == 1 ? parts[0] : parts[0] + (german ? " und " : " and ") + parts[1];
    return german ? "Die Umwandlung in das sichere Format hat " + what + " entfernt."
                  : "the conversion into the archival format left out " + what;
}

// German is a full sentence for the window, while English is a lower-case clause like the other
// command-line messages.
std::string sealTextCutText(Language language) {
    return language == Language::german ? "Der Text passt nicht vollständig in das Siegel."
                                        : "the text does not fit completely into the seal; it is drawn cut off";
}

}  // namespace Norvik::veloris::signing
