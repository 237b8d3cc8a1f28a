/*
 * Turns a verify::SignatureReport into the words that the panel and the details dialog show: a
 * verdict, the fields of a row, the sentences of an open row, and grouped detail lines. Every text
 * goes through the local _ macro. It asks the function installed by useTextTranslation and
 * otherwise keeps the German source. Values go into patterns through filled, so that a translation
 * may reorder them. verdictOf is the rule the other functions build on: the indication first, then
 * any disallowed change after signing. Dates and times use strftime patterns that are themselves
 * translated.
 */
#include "app/SignatureTexts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <set>

namespace Norvik::veloris::app {

namespace {

// A function-local static, so the single translation slot exists before its first use. It stays
// empty until useTextTranslation fills it.
std::function<std::string(const char*)>& translation() {
    static std::function<std::string(const char*)> translate;
    return translate;
}

// The text in the window's language; xgettext finds the texts by _ (make po).
std::string translated(const char* german) {
    const auto& translate = translation();
    // With no translator installed, the German source text is returned as it is.
    return translate ? translate(german) : std::string(german);
}
// Defines _ for this file only, after translated exists. The _("...") form still lets xgettext
// extract every string below.
#define _(text) translated(text)

// The pattern with each %s replaced by the next value, so that a language
// may put the values where its sentence wants them.
std::string filled(const std::string& pattern, std::initializer_list<std::string> values) {
    // Walks the pattern and replaces each "%s" with the next value. Once the values run out, any
    // further "%s" stays literal, and surplus values are ignored. For example, "Revision %s von
    // %s" with {"2", "3"} gives "Revision 2 von 3".
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // At the last character, compare(i, 2, ...) sees only one character, so a trailing "%" is
        // copied as it is.
        if (pattern.compare(i, 2, "%s") == 0 && value != values.end()) {
            out += *value++;
            // Skips the "s" of the placeholder just replaced.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

using verify::ChangeKind;
using verify::Indication;
using verify::Level;
using verify::RevocationStatus;
using verify::SignatureReport;
using verify::SubIndication;

bool hasDisallowedChange(const SignatureReport& report) {
    // True if any change made after the signature is marked as not allowed.
    return std::ranges::any_of(report.changesAfter, [](const verify::ChangeAfter& change) { return !change.allowed; });
}

std::string localFormat(std::time_t instant, const char* format) {
    // localtime_r (POSIX) converts into a local tm without shared static state. The 32-byte buffer
    // limits the output.
    std::tm parts{};
    std::array<char, 32> text{};
    // If the conversion fails, or strftime's output does not fit (it returns 0), the result is an
    // empty string.
    if (localtime_r(&instant, &parts) == nullptr || std::strftime(text.data(), text.size(), format, &parts) == 0)
        return {};
    return text.data();
}

// The date and time patterns (strftime) are the language's as well:
// "17.12.2026" reads as a day in German only.
// TRANSLATORS: a date as strftime writes it ("%Y-%m-%d" gives 2026-12-17).
// xgettext:no-c-format
std::string localDate(std::time_t instant) { return localFormat(instant, _("%d.%m.%Y").c_str()); }

// The kind of a change in words, as in "zulässige Änderungen (weitere Signatur)".
std::string changeWords(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Signature: return _("weitere Signatur");
        case ChangeKind::Dss: return _("Prüfdaten");
        case ChangeKind::DocumentTimestamp: return _("Dokumentzeitstempel");
        case ChangeKind::FormFill: return _("Formular ausgefüllt");
        case ChangeKind::Annotation: return _("Kommentar");
        case ChangeKind::Other: return _("sonstige Änderung");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    // The separator goes only between parts. For example, {"a", "b"} with ", " gives "a, b".
    for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

bool expired(const SignatureReport& report) {
    // These three sub-indications all mean the certificate had expired; revocationSentence uses
    // this test.
    return report.subIndication == SubIndication::OutOfBoundsNoPoe ||
           report.subIndication == SubIndication::OutOfBoundsNotRevoked || report.subIndication == SubIndication::Expired;
}

std::string nameOfSigner(const verify::SignerSummary& signer) {
    return signer.commonName.empty() ? signer.subject : signer.commonName;
}

// Trust is said of a certificate that is there.
bool signerUntrusted(const SignatureReport& report) {
    // A report with neither a common name nor a subject has no certificate to distrust, so it is
    // not called untrusted.
    return !report.trusted && !(report.signer.commonName.empty() && report.signer.subject.empty());
}

// An intact signature timestamp whose TSA is not trusted (a document
// timestamp's own TSA is its signer).
bool timestampUntrusted(const SignatureReport& report) {
    // Only intact timestamps count. A broken one is described by its own state, not as untrusted.
    return std::ranges::any_of(report.timestamps,
                               [](const verify::TimestampDetail& stamp) { return stamp.intact && !stamp.trusted; });
}

// How the details dialog names what holds of one timestamp.
std::string timestampState(const verify::TimestampDetail& stamp) {
    // Checked in order: valid first, then intact but untrusted, then a mismatching imprint.
    // Anything else falls to "not confirmed".
    if (stamp.valid) return _("(geprüft)");
    if (stamp.intact && !stamp.trusted) return _("(unverändert, Zeitstempeldienst nicht vertrauenswürdig)");
    if (stamp.imprintMatches == false) return _("(passt nicht zur Signatur)");
    return _("(nicht bestätigt)");
}

}  // namespace

// Replaces any earlier translator. Passing an empty function restores the German texts.
void useTextTranslation(std::function<std::string(const char*)> translate) { translation() = std::move(translate); }

Verdict verdictOf(const SignatureReport& report) {
    // Invalid takes precedence over everything else.
    if (report.indication == Indication::Invalid) return Verdict::Invalid;
    // A Valid indication is still reported as Indeterminate when any later change is disallowed.
    if (report.indication == Indication::Indeterminate || hasDisallowedChange(report)) return Verdict::Indeterminate;
    return Verdict::Valid;
}

std::string verdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Valid: return _("gültig");
        case Verdict::Invalid: return _("ungültig");
        case Verdict::Indeterminate: return _("unbestimmt");
    }
    return {};
}

std::string documentSentence(const verify::FileReport& file) {
    bool invalid = false;
    bool indeterminate = false;
    // Collects every verdict first. The sentence then follows a fixed priority: unreadable, then
    // invalid, then indeterminate, then all valid.
    for (const SignatureReport& report : file.signatures) {
        const Verdict verdict = verdictOf(report);
        invalid = invalid || verdict == Verdict::Invalid;
        indeterminate = indeterminate || verdict == Verdict::Indeterminate;
    }
    if (!file.readable) return _("Die Signaturen des Dokuments konnten nicht geprüft werden.");
    if (invalid) return _("Mindestens eine Signatur ist ungültig.");
    if (indeterminate) return _("Mindestens eine Signatur konnte nicht vollständig geprüft werden.");
    return _("Alle Signaturen sind gültig.");
}

// TRANSLATORS: a date and time as strftime writes them ("%Y-%m-%d %H:%M" gives 2026-12-17 07:31).
// xgettext:no-c-format
std::string localTime(std::time_t instant) { return localFormat(instant, _("%d.%m.%Y, %H:%M").c_str()); }

// Level::None gives an empty hint, matching a row that shows no level.
std::string levelHint(Level level) {
    switch (level) {
        case Level::BB: return _("Basisniveau: Signatur ohne Zeitstempel");
        case Level::BT: return _("mit Zeitstempel");
        case Level::BLT: return _("mit Prüfdaten für die Langzeitprüfung");
        case Level::BLTA: return _("mit Prüfdaten und Archivzeitstempel für die Langzeitprüfung");
        case Level::Pkcs7B: return _("PKCS#7-Signatur ohne Zeitstempel");
        case Level::Pkcs7T: return _("PKCS#7-Signatur mit Zeitstempel");
        case Level::Pkcs7LT: return _("PKCS#7-Signatur mit Prüfdaten für die Langzeitprüfung");
        case Level::Pkcs7LTA: return _("PKCS#7-Signatur mit Prüfdaten und Archivzeitstempel für die Langzeitprüfung");
        case Level::None: return {};
    }
    return {};
}

std::string untrustedText(const SignatureReport& report) {
    // The signer and the timestamps are judged separately; the four cases pick one combined phrase
    // or none.
    const bool signer = signerUntrusted(report);
    const bool stamps = timestampUntrusted(report);
    if (signer && stamps) return _("Zertifikat und Zeitstempel nicht vertrauenswürdig");
    if (signer)
        return report.kind == verify::EntryKind::DocumentTimestamp ? _("Zeitstempeldienst nicht vertrauenswürdig")
                                                                    : _("Zertifikat nicht vertrauenswürdig");
    if (stamps) return _("Zeitstempel nicht vertrauenswürdig");
    return {};
}

// Fills one panel row. Every later field depends on verdictOf's result and on the report kind.
SignatureRow rowOf(const SignatureReport& report, int revisions) {
    SignatureRow row;
    row.verdict = verdictOf(report);
    row.verdictText = verdictWord(row.verdict);
    row.name = report.kind == verify::EntryKind::DocumentTimestamp ? _("Dokumentzeitstempel") : nameOfSigner(report.signer);
    // A signature whose certificate names no one still gets a readable label.
    if (row.name.empty()) row.name = _("Unbekannter Unterzeichner");
    // A timestamp's time is preferred to the time claimed by the signer's computer. With neither,
    // the row shows no time.
    if (const auto when = report.timestampTime ? report.timestampTime : report.claimedTime) row.time = localTime(*when);
    // row.level stays empty for Level::None, so the panel adds no level label.
    if (report.level != Level::None) {
        row.level = std::string(verify::nameOf(report.level));
        row.levelHint = levelHint(report.level);
    }
    row.untrusted = untrustedText(report);
    if (!row.untrusted.empty())
        row.untrustedHint = _("Das Niveau nennt, was die Signatur enthält. Vertrauenswürdig wird sie erst mit der "
                              "Zertifizierungsstelle ihres Zertifikats in Ihrer CA-Datei.");
    row.place = filled(_("Revision %s von %s"), {std::to_string(report.revision), std::to_string(revisions)});
    // Page 0 means no page is known, so only the revision is shown. Otherwise the result reads
    // like "Revision 2 von 3 · Seite 1".
    if (report.page > 0) row.place += " · " + filled(_("Seite %s"), {std::to_string(report.page)});
    return row;
}

std::string verdictSentence(const SignatureReport& report) {
    switch (verdictOf(report)) {
        case Verdict::Valid: return _("Signatur ist gültig.");
        case Verdict::Invalid: {
            std::string reason;
            // Only six sub-indications have their own short reason; every other one gets the
            // generic failure reason.
            switch (report.subIndication) {
                case SubIndication::FormatFailure: reason = _("Sie ist fehlerhaft aufgebaut"); break;
                case SubIndication::HashFailure: reason = _("Die signierten Daten wurden verändert"); break;
                case SubIndication::SigCryptoFailure: reason = _("Der Signaturwert passt nicht zum Zertifikat"); break;
                case SubIndication::Revoked: reason = _("Das Zertifikat wurde vor der Signatur widerrufen"); break;
                case SubIndication::Expired: reason = _("Das Zertifikat war bei der Signatur abgelaufen"); break;
                case SubIndication::NotYetValid: reason = _("Das Zertifikat war bei der Signatur noch nicht gültig"); break;
                default: reason = _("Die Prüfung ist fehlgeschlagen");
            }
            return filled(_("Signatur ist ungültig: %s."), {reason});
        }
        case Verdict::Indeterminate:
            return _("Gültigkeit unbestimmt: Die Signatur konnte nicht vollständig geprüft werden.");
    }
    return {};
}

std::string reasonSentence(const SignatureReport& report) {
    // Nothing to explain when the indication is Valid and no change was disallowed.
    if (report.indication == Indication::Valid && !hasDisallowedChange(report)) return {};
    switch (report.subIndication) {
        case SubIndication::FormatFailure:
            return _("Signaturbereich oder Signaturwert entsprechen nicht dem PDF-Format.");
        case SubIndication::HashFailure:
            return _("Die Prüfsumme der signierten Bytes stimmt nicht mit der signierten überein.");
        case SubIndication::SigCryptoFailure:
            return _("Der Signaturwert lässt sich mit dem Zertifikat des Unterzeichners nicht bestätigen.");
        case SubIndication::Revoked:
            return _("Das Zertifikat des Unterzeichners wurde widerrufen, bevor die Signatur entstand.");
        case SubIndication::Expired:
        case SubIndication::OutOfBoundsNoPoe:
        case SubIndication::OutOfBoundsNotRevoked:
            return _("Das Zertifikat ist abgelaufen, und kein Zeitstempel belegt, dass die Signatur während seiner "
                     "Gültigkeit entstand.");
        case SubIndication::NotYetValid: return _("Das Zertifikat war zum Zeitpunkt der Signatur noch nicht gültig.");
        case SubIndication::SigConstraintsFailure:
            // The same sub-indication covers both a forbidden later change and an unsupported
            // format. The change list decides which one is meant.
            return hasDisallowedChange(report)
                       ? _("Das Dokument wurde nach der Signatur so verändert, wie es die Signatur nicht erlaubt.")
                       : _("Das Signaturformat oder ein verwendetes Verfahren wird nicht unterstützt.");
        case SubIndication::CertificateChainGeneralFailure:
            return _("Die Zertifikatskette des Unterzeichners konnte nicht geprüft werden.");
        case SubIndication::ChainConstraintsFailure:
            return _("Das Zertifikat des Zeitstempeldienstes ist für Zeitstempel nicht zugelassen.");
        case SubIndication::NoSigningCertificateFound:
            return _("Das Zertifikat des Unterzeichners fehlt in der Signatur oder passt nicht zu ihr.");
        case SubIndication::NoCertificateChainFound:
            return _("Das Zertifikat führt zu keiner vertrauenswürdigen Zertifizierungsstelle.");
        case SubIndication::RevokedNoPoe:
            return _("Das Zertifikat wurde widerrufen, und nichts belegt, dass die Signatur vorher entstand.");
        case SubIndication::RevokedCaNoPoe: return _("Das Zertifikat einer ausstellenden Stelle wurde widerrufen.");
        case SubIndication::TryLater:
            return _("Der Sperrstatus eines Zertifikats ist nicht verfügbar; prüfen Sie später erneut.");
        case SubIndication::SignedDataNotFound: return _("Die signierten Daten konnten nicht gelesen werden.");
        case SubIndication::None: break;
    }
    // Sub-indication None still yields the change sentence when a disallowed change exists, as
    // with a Valid indication.
    return hasDisallowedChange(report)
               ? _("Das Dokument wurde nach der Signatur so verändert, wie es die Signatur nicht erlaubt.")
               : std::string();
}

std::string changesSentence(const SignatureReport& report) {
    // No changes after signing, no disallowed ones, and allowed ones are three distinct cases,
    // tested in that order.
    if (report.changesAfter.empty()) return _("Das Dokument wurde seit der Signatur nicht verändert.");
    if (hasDisallowedChange(report)) return _("Das Dokument wurde nach der Signatur verändert.");
    std::vector<std::string> kinds;
    // Each kind of change is named once, in first-seen order. For example, Signature, Dss,
    // Signature gives "weitere Signatur, Prüfdaten".
    for (const verify::ChangeAfter& change : report.changesAfter)
        if (const std::string words = changeWords(change.kind); std::ranges::find(kinds, words) == kinds.end())
            kinds.push_back(words);
    return filled(_("Nach der Signatur wurden zulässige Änderungen vorgenommen (%s)."), {joined(kinds, ", ")});
}

std::string trustSentence(const SignatureReport& report) {
    if (report.trusted) return _("Zertifikat ist vertrauenswürdig.");
    // A missing chain to a trusted CA is worded as an unknown issuer instead of plain distrust.
    if (report.subIndication == SubIndication::NoCertificateChainFound) return _("Aussteller des Zertifikats ist unbekannt.");
    return _("Zertifikat ist nicht vertrauenswürdig.");
}

std::string timestampTrustSentence(const SignatureReport& report) {
    // Empty unless a timestamp is intact but untrusted. rowSentences then skips the sentence.
    return timestampUntrusted(report) ? _("Zeitstempel ist nicht vertrauenswürdig.") : std::string();
}

std::string revocationSentence(const SignatureReport& report) {
    // A revoked certificate is reported first. The date comes from the first revocation detail, if
    // it records one.
    if (report.revocation == RevocationStatus::Revoked) {
        const auto& details = report.revocationDetails;
        if (!details.empty() && details.front().revokedAt)
            return filled(_("Zertifikat wurde am %s widerrufen."), {localDate(*details.front().revokedAt)});
        return _("Zertifikat wurde widerrufen.");
    }
    // Expiry is checked before the revocation status, so an expired certificate reads as expired
    // even when its status is Good.
    if (expired(report)) return _("Zertifikat ist abgelaufen.");
    switch (report.revocation) {
        case RevocationStatus::Good: return _("Zertifikat ist nicht widerrufen.");
        case RevocationStatus::Unknown: return _("Sperrstatus ist unbekannt.");
        // Covers every remaining status, that is, status not checked.
        default: return _("Sperrstatus wurde nicht geprüft.");
    }
}

std::string timeSentence(const SignatureReport& report) {
    // The trust remark applies only when the report's timestamp exists and is untrusted. Otherwise
    // the next line shows the time plainly.
    if (report.timestampTime && report.timestamp && !report.timestamp->trusted)
        return filled(_("Zeitpunkt laut Zeitstempel (Zeitstempeldienst nicht vertrauenswürdig): %s"),
                      {localTime(*report.timestampTime)});
    if (report.timestampTime) return filled(_("Zeitpunkt laut Zeitstempel: %s"), {localTime(*report.timestampTime)});
    // Without a timestamp, the signer's own claimed time is shown and marked as unconfirmed.
    if (report.claimedTime)
        return filled(_("Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): %s"), {localTime(*report.claimedTime)});
    return _("Kein Zeitpunkt angegeben");
}

std::vector<std::string> rowSentences(const SignatureReport& report) {
    // Fixed order for an open row: verdict, optional reason, changes, trust, optional timestamp
    // trust, revocation, time. Optional sentences are left out when empty.
    std::vector<std::string> sentences{verdictSentence(report)};
    if (const std::string reason = reasonSentence(report); !reason.empty()) sentences.push_back(reason);
    sentences.push_back(changesSentence(report));
    sentences.push_back(trustSentence(report));
    if (const std::string stamps = timestampTrustSentence(report); !stamps.empty()) sentences.push_back(stamps);
    sentences.push_back(revocationSentence(report));
    sentences.push_back(timeSentence(report));
    return sentences;
}

std::vector<DetailGroup> detailGroups(const SignatureReport& report, int revisions) {
    // Builds five groups in a fixed order: result, changes, signer, time and signature format.
    std::vector<DetailGroup> groups;
    DetailGroup result{_("Ergebnis"), {verdictSentence(report)}};
    if (const std::string reason = reasonSentence(report); !reason.empty()) result.lines.push_back(reason);
    groups.push_back(std::move(result));

    DetailGroup changes{_("Änderungen am Dokument"), {changesSentence(report)}};
    // After the summary sentence, each change gets its own line with its revision and whether it
    // was allowed.
    for (const verify::ChangeAfter& change : report.changesAfter)
        changes.lines.push_back(filled(change.allowed ? _("Revision %s: %s (zulässig)") : _("Revision %s: %s (nicht zulässig)"),
                                       {std::to_string(change.revision), changeWords(change.kind)}));
    groups.push_back(std::move(changes));

    const verify::CertificateFacts& certificate = report.signingCertificate;
    const bool timestamp = report.kind == verify::EntryKind::DocumentTimestamp;
    // A document timestamp is "issued by" its service. It also gets no lines on qualified
    // certificates, which apply only to signers.
    DetailGroup signer{timestamp ? _("Ausgestellt von") : _("Signiert von"), {}};
    signer.lines.push_back(nameOfSigner(report.signer).empty() ? _("Unbekannt") : nameOfSigner(report.signer));
    if (!report.signer.subject.empty()) signer.lines.push_back(filled(_("Zertifikat: %s"), {report.signer.subject}));
    if (!report.signer.issuer.empty()) signer.lines.push_back(filled(_("Aussteller: %s"), {report.signer.issuer}));
    if (!report.signer.serial.empty()) signer.lines.push_back(filled(_("Seriennummer: %s"), {report.signer.serial}));
    // A notAfter of 0 means the certificate's validity dates are unknown, so no validity line is
    // added.
    if (certificate.notAfter > 0)
        signer.lines.push_back(
            filled(_("Gültig vom %s bis %s"), {localDate(certificate.notBefore), localDate(certificate.notAfter)}));
    if (!timestamp) {
        signer.lines.push_back(certificate.qcCompliance ? _("Qualifiziertes Zertifikat") : _("Kein qualifiziertes Zertifikat"));
        if (certificate.qcSscd) signer.lines.push_back(_("Schlüssel in einer qualifizierten Signaturerstellungseinheit"));
    }
    signer.lines.push_back(trustSentence(report));
    signer.lines.push_back(revocationSentence(report));
    // Only the first revocation detail is described, and only when it names a source.
    if (!report.revocationDetails.empty() && !report.revocationDetails.front().source.empty()) {
        const verify::RevocationDetail& detail = report.revocationDetails.front();
        using verify::DataOrigin;
        const std::string& source = detail.source;
        // The origin picks the pattern. Only data fetched online also names its URL.
        const std::string line = detail.origin == DataOrigin::Document ? filled(_("Sperrstatus aus %s im Dokument"), {source})
                                 : detail.origin == DataOrigin::Signature
                                     ? filled(_("Sperrstatus aus %s in der Signatur"), {source})
                                 : detail.origin == DataOrigin::Online ? filled(_("Sperrstatus aus %s von %s"), {source, detail.url})
                                                                       : filled(_("Sperrstatus aus %s"), {source});
        signer.lines.push_back(line);
    }
    groups.push_back(std::move(signer));

    DetailGroup time{_("Zeit"), {}};
    if (report.claimedTime)
        time.lines.push_back(filled(_("Angegeben vom Rechner des Unterzeichners: %s"), {localTime(*report.claimedTime)}));
    // Formats one timestamp line: its time or a fallback, the service's common name if known, then
    // timestampState's remark.
    const auto stampLine = [&](const verify::TimestampDetail& stamp, bool documentTimestamp) {
        const std::string when = stamp.time ? localTime(*stamp.time) : _("ohne lesbaren Zeitpunkt");
        const std::string& tsa = stamp.tsa.commonName;
        std::string line = documentTimestamp ? (tsa.empty() ? filled(_("Dokumentzeitstempel: %s"), {when})
                                                            : filled(_("Dokumentzeitstempel: %s von %s"), {when, tsa}))
                                             : (tsa.empty() ? filled(_("Zeitstempel: %s"), {when})
                                                            : filled(_("Zeitstempel: %s von %s"), {when, tsa}));
        return line + " " + timestampState(stamp);
    };
    // A document timestamp shows only its own stamp. A signature lists all its stamps, or else its
    // single stamp if that one has a time; failing both, the line says there is no timestamp.
    if (timestamp) {
        if (report.timestamp) time.lines.push_back(stampLine(*report.timestamp, true));
    } else if (!report.timestamps.empty()) {
        for (const verify::TimestampDetail& stamp : report.timestamps) time.lines.push_back(stampLine(stamp, false));
    } else if (report.timestamp && report.timestamp->time) {
        time.lines.push_back(stampLine(*report.timestamp, false));
    } else {
        time.lines.push_back(_("Kein Zeitstempel"));
    }
    groups.push_back(std::move(time));

    DetailGroup format{_("Signatur"), {}};
    format.lines.push_back(filled(_("Format: %s"), {report.subFilter.empty() ? _("unbekannt") : report.subFilter}));
    if (report.level != Level::None) {
        std::string line = filled(_("Niveau: %s – %s"), {std::string(verify::nameOf(report.level)), levelHint(report.level)});
        // The untrusted remark is attached to the level, so the level is not read as a sign of
        // trust.
        if (const std::string untrusted = untrustedText(report); !untrusted.empty()) line += " (" + untrusted + ")";
        format.lines.push_back(line);
    }
    if (!report.algorithms.digest.empty())
        format.lines.push_back(filled(_("Hashverfahren: %s"), {report.algorithms.digest}));
    if (!report.algorithms.signature.empty())
        format.lines.push_back(filled(_("Signaturverfahren: %s"), {report.algorithms.signature}) +
                               (report.algorithms.key.empty() ? "" : ", " + report.algorithms.key));
    for (const std::string& weak : report.weakAlgorithms)
        format.lines.push_back(filled(_("Schwaches Verfahren: %s"), {weak}));
    format.lines.push_back(filled(_("Feld: %s"), {report.field}));
    format.lines.push_back(filled(_("Revision %s von %s"), {std::to_string(report.revision), std::to_string(revisions)}) +
                           (report.coversWholeDocument ? " " + _("(das ganze Dokument)") : ""));
    if (report.certification)
        format.lines.push_back(
            filled(_("Zertifiziert das Dokument (Änderungsrechte P %s)"), {std::to_string(*report.certification)}));
    if (!report.reason.empty()) format.lines.push_back(filled(_("Grund: %s"), {report.reason}));
    if (!report.location.empty()) format.lines.push_back(filled(_("Ort: %s"), {report.location}));
    groups.push_back(std::move(format));
    return groups;
}

std::vector<DetailGroup> certificateGroups(const SignatureReport& report) {
    std::vector<DetailGroup> groups;
    // With no chain, the signing certificate alone forms a one-element chain. Binding the const
    // reference to the temporary keeps that vector alive for the whole loop.
    const std::vector<verify::CertificateFacts>& chain =
        report.chain.empty() ? std::vector<verify::CertificateFacts>{report.signingCertificate} : report.chain;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const verify::CertificateFacts& c = chain[i];
        DetailGroup group;
        // The first entry is always the signer's certificate, even when it is self-signed. Later,
        // the last entry counts as the root only if it is self-signed; every other entry is an
        // intermediate.
        group.heading = i == 0 ? _("Zertifikat des Unterzeichners")
                        : i + 1 == chain.size() && c.selfSigned ? _("Stammzertifikat")
                                                                : _("Zwischenzertifikat");
        group.lines.push_back(filled(_("Inhaber: %s"), {c.subject}));
        group.lines.push_back(filled(_("Aussteller: %s"), {c.issuer}));
        group.lines.push_back(filled(_("Seriennummer: %s"), {c.serial}));
        if (c.notAfter > 0)
            group.lines.push_back(filled(_("Gültig vom %s bis %s"), {localTime(c.notBefore), localTime(c.notAfter)}));
        if (!c.keyAlgorithm.empty()) group.lines.push_back(filled(_("Schlüssel: %s"), {c.keyAlgorithm}));
        if (!c.keyUsage.empty()) group.lines.push_back(filled(_("Verwendung: %s"), {joined(c.keyUsage, ", ")}));
        if (c.qcCompliance) group.lines.push_back(_("Qualifiziertes Zertifikat (QcCompliance)"));
        if (c.qcSscd) group.lines.push_back(_("Schlüssel in einer qualifizierten Signaturerstellungseinheit (QcSSCD)"));
        if (!c.sha256Fingerprint.empty())
            group.lines.push_back(filled(_("SHA-256-Fingerabdruck: %s"), {c.sha256Fingerprint}));
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace Norvik::veloris::app
