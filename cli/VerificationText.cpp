/*
 * Turns one file's verification report into the text veloris-verify prints: a line for the file,
 * then a numbered headline and aligned detail lines for each signature or document timestamp.
 * readableReport writes the file line and passes each entry to signature. signature builds its
 * lines from the small text helpers and writes each one through line, so the values start in one
 * column. The helpers only build strings and keep nothing between calls.
 */
#include "cli/VerificationText.h"

#include <algorithm>
#include <cctype>

#include "verify/Time.h"

namespace Norvik::veloris::cli {

namespace {

using namespace verify;

// Goes through unsigned char because std::toupper on a negative char value is undefined.
std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Adds an s for every count but one: plural(0, "revision") gives "0 revisions" and plural(1,
// "revision") gives "1 revision".
std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Indents six spaces and pads "label:" to 13 characters so the texts line up. "time:" (5
// characters) gets 8 spaces and "certificate:" (12) gets one; a longer label still keeps one
// space.
void line(std::string& out, const std::string& label, const std::string& text) {
    std::string padded = label + ":";
    padded.resize(std::max<std::size_t>(padded.size() + 1, 13), ' ');
    out += "      " + padded + text + "\n";
}

// Gives the indication's name in capitals, then the sub-indication in parentheses and the level
// after a comma, each only when it is not None.
std::string verdictOf(const SignatureReport& report) {
    std::string verdict = upper(nameOf(report.indication));
    if (report.subIndication != SubIndication::None) verdict += " (" + std::string(nameOf(report.subIndication)) + ")";
    if (report.level != Level::None) verdict += ", " + std::string(nameOf(report.level));
    return verdict;
}

// Only the first revocation detail is shown, as the signer's. The date and reason appear only for
// a Revoked status with a known date.
std::string revocationText(const SignatureReport& report) {
    std::string text = "revocation " + std::string(nameOf(report.revocation));
    if (report.revocationDetails.empty()) return text;
    const RevocationDetail& signer = report.revocationDetails.front();
    if (signer.status == RevocationStatus::Revoked && signer.revokedAt) {
        text += " on " + isoTime(*signer.revokedAt);
        if (!signer.reason.empty()) text += " (" + signer.reason + ")";
    }
    if (!signer.source.empty() && signer.origin) {
        // Picked by the origin's numeric value, so these three texts must stay in the order of
        // that enum.
        static const char* const kOrigins[] = {"in the document", "in the signature", "asked online"};
        text += " (" + signer.source + " " + kOrigins[static_cast<int>(*signer.origin)] + ")";
    }
    return text;
}

// Joins whichever of the signer-claimed time and the timestamp time exist with "; "; with neither,
// the text is "none given".
std::string timeText(const SignatureReport& report) {
    std::vector<std::string> parts;
    if (report.claimedTime) parts.push_back(isoTime(*report.claimedTime) + " claimed by the signer's computer");
    if (report.timestampTime)
        parts.push_back(isoTime(*report.timestampTime) +
                        (report.kind == EntryKind::DocumentTimestamp ? " by the timestamp" : " by a signature timestamp") +
                        (report.timestamp && !report.timestamp->trusted ? " (its TSA is not trusted)" : ""));
    if (parts.empty()) return "none given";
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
    return text;
}

std::string formatText(const SignatureReport& report) {
    std::string text = report.subFilter.empty() ? std::string("no /SubFilter") : report.subFilter;
    for (const std::string& part : {report.algorithms.digest, report.algorithms.signature, report.algorithms.key})
        if (!part.empty()) text += ", " + part;
    text += report.integrity ? "; integrity intact" : "; integrity NOT intact";
    return text;
}

// One timestamp: when, by whom, and what holds of it.
std::string timestampText(const TimestampDetail& stamp) {
    // Names the TSA by its common name, else by its full subject. The imprint reads "not checked"
    // when imprintMatches compares equal to neither true nor false.
    std::string text = stamp.time ? isoTime(*stamp.time) : std::string("no readable time");
    const std::string& tsa = stamp.tsa.commonName.empty() ? stamp.tsa.subject : stamp.tsa.commonName;
    if (!tsa.empty()) text += " by " + tsa;
    text += stamp.imprintMatches == true    ? "; imprint matches"
            : stamp.imprintMatches == false ? "; imprint does NOT match"
                                            : "; imprint not checked";
    text += stamp.intact ? ", intact" : ", NOT intact";
    text += stamp.trusted ? ", TSA trusted" : ", TSA not trusted";
    return text;
}

// Example: revision 2 of 3 that covers only part of the file gives "revision 2 of 3, not the whole
// document". The DocMDP permission number is added only for a certifying signature.
std::string coverageText(const SignatureReport& report, int revisions) {
    std::string text = "revision " + std::to_string(report.revision) + " of " + std::to_string(revisions);
    text += report.coversWholeDocument ? ", the whole document" : ", not the whole document";
    if (report.certification) text += "; certifies the document (DocMDP P " + std::to_string(*report.certification) + ")";
    return text;
}

// Writes one entry: a headline such as "  [2/3] signature "Sig1" of <name>: <verdict>", then the
// detail lines. Document timestamps say "by" and label the certificate line TSA. The fields line
// appears only when one signature dictionary sits in several fields. Each change after signing
// gets its own changes line; with none, a single line says so.
void signature(std::string& out, const SignatureReport& report, std::size_t index, std::size_t count, int revisions) {
    const bool timestamp = report.kind == EntryKind::DocumentTimestamp;
    const std::string who = report.signer.commonName.empty() ? report.signer.subject : report.signer.commonName;
    const std::string field = report.field.empty() ? std::string(" in no readable field") : " \"" + report.field + "\"";
    out += "  [" + std::to_string(index) + "/" + std::to_string(count) + "] " +
           (timestamp ? "document timestamp" : "signature") + field +
           (who.empty() ? std::string() : (timestamp ? " by " : " of ") + who) + ": " + verdictOf(report) + "\n";
    if (report.fields.size() > 1) {
        std::string names;
        for (const std::string& name : report.fields) names += (names.empty() ? "\"" : ", \"") + name + "\"";
        line(out, "fields", names + " (one signature dictionary)");
    }
    if (!report.signer.subject.empty())
        line(out, timestamp ? "TSA" : "signer",
             report.signer.subject + " (serial " + report.signer.serial + "), issued by " + report.signer.issuer);
    line(out, "certificate",
         std::string(report.trusted ? "chains to a trusted CA" : "no chain to a trusted CA") + "; " + revocationText(report));
    line(out, "time", timeText(report));
    for (const TimestampDetail& stamp : report.timestamps) line(out, "timestamp", timestampText(stamp));
    line(out, "format", formatText(report));
    line(out, "covers", coverageText(report, revisions));
    if (report.changesAfter.empty()) {
        line(out, "changes", "none after signing");
    } else {
        for (const ChangeAfter& change : report.changesAfter)
            line(out, "changes", "revision " + std::to_string(change.revision) + ": " + std::string(nameOf(change.kind)) +
                                     (change.allowed ? " (allowed)" : " (NOT allowed)") +
                                     (change.description.empty() ? std::string() : " - " + change.description));
    }
    for (const std::string& weak : report.weakAlgorithms) line(out, "weak", weak);
    for (const std::string& problem : report.problems) line(out, "problem", problem);
    for (const std::string& warning : report.warnings) line(out, "warning", warning);
}

}  // namespace

std::string readableReport(const FileReport& file) {
    std::string out = file.file + ": ";
    // An unreadable file, or one without signatures, ends with this single line and no entry
    // lines.
    if (!file.readable) return out + "cannot be verified: " + file.problem + "\n";
    if (file.signatures.empty()) return out + "no signatures (" + plural(static_cast<std::size_t>(file.revisions), "revision") + ")\n";
    // Counts the entries of kind Signature and treats every other entry as a document timestamp.
    // Example: 3 entries, one of them a timestamp, in 2 revisions give "2 signatures, 1 document
    // timestamp in 2 revisions".
    const auto signatures = std::ranges::count_if(file.signatures, [](const SignatureReport& report) {
        return report.kind == EntryKind::Signature;
    });
    out += plural(static_cast<std::size_t>(signatures), "signature");
    if (const std::size_t stamps = file.signatures.size() - static_cast<std::size_t>(signatures); stamps > 0)
        out += ", " + plural(stamps, "document timestamp");
    out += " in " + plural(static_cast<std::size_t>(file.revisions), "revision") + "\n";
    for (std::size_t i = 0; i < file.signatures.size(); ++i)
        signature(out, file.signatures[i], i + 1, file.signatures.size(), file.revisions);
    return out;
}

}  // namespace Norvik::veloris::cli
