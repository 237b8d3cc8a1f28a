#include "app/SignatureTexts.h"

#include <algorithm>
#include <array>
#include <set>

namespace Norvik::veloris::app {

namespace {

using verify::ChangeKind;
using verify::Indication;
using verify::Level;
using verify::RevocationStatus;
using verify::SignatureReport;
using verify::SubIndication;

bool hasDisallowedChange(const SignatureReport& report) {
    return std::ranges::any_of(report.changesAfter, [](const verify::ChangeAfter& change) { return !change.allowed; });
}

std::string localFormat(std::time_t instant, const char* format) {
    std::tm parts{};
    std::array<char, 32> text{};
    if (localtime_r(&instant, &parts) == nullptr || std::strftime(text.data(), text.size(), format, &parts) == 0)
        return {};
    return text.data();
}

std::string localDate(std::time_t instant) { return localFormat(instant, "%d.%m.%Y"); }

// The kind of a change in words, as in "zulässige Änderungen (weitere Signatur)".
std::string changeWords(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Signature: return "weitere Signatur";
        case ChangeKind::Dss: return "Prüfdaten";
        case ChangeKind::DocumentTimestamp: return "Dokumentzeitstempel";
        case ChangeKind::FormFill: return "Formular ausgefüllt";
        case ChangeKind::Annotation: return "Kommentar";
        case ChangeKind::Other: return "sonstige Änderung";
    }
    return {};
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

bool expired(const SignatureReport& report) {
    return report.subIndication == SubIndication::OutOfBoundsNoPoe ||
           report.subIndication == SubIndication::OutOfBoundsNotRevoked || report.subIndication == SubIndication::Expired;
}

std::string nameOfSigner(const verify::SignerSummary& signer) {
    return signer.commonName.empty() ? signer.subject : signer.commonName;
}

}  // namespace

Verdict verdictOf(const SignatureReport& report) {
    if (report.indication == Indication::Invalid) return Verdict::Invalid;
    if (report.indication == Indication::Indeterminate || hasDisallowedChange(report)) return Verdict::Indeterminate;
    return Verdict::Valid;
}

std::string verdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Valid: return "gültig";
        case Verdict::Invalid: return "ungültig";
        case Verdict::Indeterminate: return "unbestimmt";
    }
    return {};
}

std::string documentSentence(const verify::FileReport& file) {
    bool invalid = false;
    bool indeterminate = false;
    for (const SignatureReport& report : file.signatures) {
        const Verdict verdict = verdictOf(report);
        invalid = invalid || verdict == Verdict::Invalid;
        indeterminate = indeterminate || verdict == Verdict::Indeterminate;
    }
    if (!file.readable) return "Die Signaturen des Dokuments konnten nicht geprüft werden.";
    if (invalid) return "Mindestens eine Signatur ist ungültig.";
    if (indeterminate) return "Mindestens eine Signatur konnte nicht vollständig geprüft werden.";
    return "Alle Signaturen sind gültig.";
}

std::string localTime(std::time_t instant) { return localFormat(instant, "%d.%m.%Y, %H:%M"); }

std::string levelHint(Level level) {
    switch (level) {
        case Level::BB: return "Basisniveau: Signatur ohne Zeitstempel";
        case Level::BT: return "mit Zeitstempel";
        case Level::BLT: return "mit Prüfdaten für die Langzeitprüfung";
        case Level::BLTA: return "mit Prüfdaten und Archivzeitstempel für die Langzeitprüfung";
        case Level::None: return {};
    }
    return {};
}

SignatureRow rowOf(const SignatureReport& report, int revisions) {
    SignatureRow row;
    row.verdict = verdictOf(report);
    row.verdictText = verdictWord(row.verdict);
    row.name = report.kind == verify::EntryKind::DocumentTimestamp ? "Dokumentzeitstempel" : nameOfSigner(report.signer);
    if (row.name.empty()) row.name = "Unbekannter Unterzeichner";
    if (const auto when = report.timestampTime ? report.timestampTime : report.claimedTime) row.time = localTime(*when);
    if (report.level != Level::None) {
        row.level = std::string(verify::nameOf(report.level));
        row.levelHint = levelHint(report.level);
    }
    row.place = "Revision " + std::to_string(report.revision) + " von " + std::to_string(revisions);
    if (report.page > 0) row.place += " · Seite " + std::to_string(report.page);
    return row;
}

std::string verdictSentence(const SignatureReport& report) {
    switch (verdictOf(report)) {
        case Verdict::Valid: return "Signatur ist gültig.";
        case Verdict::Invalid: {
            std::string reason;
            switch (report.subIndication) {
                case SubIndication::FormatFailure: reason = "Sie ist fehlerhaft aufgebaut"; break;
                case SubIndication::HashFailure: reason = "Die signierten Daten wurden verändert"; break;
                case SubIndication::SigCryptoFailure: reason = "Der Signaturwert passt nicht zum Zertifikat"; break;
                case SubIndication::Revoked: reason = "Das Zertifikat wurde vor der Signatur widerrufen"; break;
                case SubIndication::Expired: reason = "Das Zertifikat war bei der Signatur abgelaufen"; break;
                case SubIndication::NotYetValid: reason = "Das Zertifikat war bei der Signatur noch nicht gültig"; break;
                default: reason = "Die Prüfung ist fehlgeschlagen";
            }
            return "Signatur ist ungültig: " + reason + ".";
        }
        case Verdict::Indeterminate:
            return "Gültigkeit unbestimmt: Die Signatur konnte nicht vollständig geprüft werden.";
    }
    return {};
}

std::string reasonSentence(const SignatureReport& report) {
    if (report.indication == Indication::Valid && !hasDisallowedChange(report)) return {};
    switch (report.subIndication) {
        case SubIndication::FormatFailure:
            return "Signaturbereich oder Signaturwert entsprechen nicht dem PDF-Format.";
        case SubIndication::HashFailure:
            return "Die Prüfsumme der signierten Bytes stimmt nicht mit der signierten überein.";
        case SubIndication::SigCryptoFailure:
            return "Der Signaturwert lässt sich mit dem Zertifikat des Unterzeichners nicht bestätigen.";
        case SubIndication::Revoked:
            return "Das Zertifikat des Unterzeichners wurde widerrufen, bevor die Signatur entstand.";
        case SubIndication::Expired:
        case SubIndication::OutOfBoundsNoPoe:
        case SubIndication::OutOfBoundsNotRevoked:
            return "Das Zertifikat ist abgelaufen, und kein Zeitstempel belegt, dass die Signatur während seiner "
                   "Gültigkeit entstand.";
        case SubIndication::NotYetValid: return "Das Zertifikat war zum Zeitpunkt der Signatur noch nicht gültig.";
        case SubIndication::SigConstraintsFailure:
            return hasDisallowedChange(report)
                       ? "Das Dokument wurde nach der Signatur so verändert, wie es die Signatur nicht erlaubt."
                       : "Das Signaturformat oder ein verwendetes Verfahren wird nicht unterstützt.";
        case SubIndication::CertificateChainGeneralFailure:
            return "Die Zertifikatskette des Unterzeichners konnte nicht geprüft werden.";
        case SubIndication::ChainConstraintsFailure:
            return "Das Zertifikat des Zeitstempeldienstes ist für Zeitstempel nicht zugelassen.";
        case SubIndication::NoSigningCertificateFound:
            return "Das Zertifikat des Unterzeichners fehlt in der Signatur oder passt nicht zu ihr.";
        case SubIndication::NoCertificateChainFound:
            return "Das Zertifikat führt zu keiner vertrauenswürdigen Zertifizierungsstelle.";
        case SubIndication::RevokedNoPoe:
            return "Das Zertifikat wurde widerrufen, und nichts belegt, dass die Signatur vorher entstand.";
        case SubIndication::RevokedCaNoPoe: return "Das Zertifikat einer ausstellenden Stelle wurde widerrufen.";
        case SubIndication::TryLater:
            return "Der Sperrstatus eines Zertifikats ist nicht verfügbar; prüfen Sie später erneut.";
        case SubIndication::SignedDataNotFound: return "Die signierten Daten konnten nicht gelesen werden.";
        case SubIndication::None: break;
    }
    return hasDisallowedChange(report)
               ? "Das Dokument wurde nach der Signatur so verändert, wie es die Signatur nicht erlaubt."
               : std::string();
}

std::string changesSentence(const SignatureReport& report) {
    if (report.changesAfter.empty()) return "Das Dokument wurde seit der Signatur nicht verändert.";
    if (hasDisallowedChange(report)) return "Das Dokument wurde nach der Signatur verändert.";
    std::vector<std::string> kinds;
    for (const verify::ChangeAfter& change : report.changesAfter)
        if (const std::string words = changeWords(change.kind); std::ranges::find(kinds, words) == kinds.end())
            kinds.push_back(words);
    return "Nach der Signatur wurden zulässige Änderungen vorgenommen (" + joined(kinds, ", ") + ").";
}

std::string trustSentence(const SignatureReport& report) {
    if (report.trusted) return "Zertifikat ist vertrauenswürdig.";
    if (report.subIndication == SubIndication::NoCertificateChainFound) return "Aussteller des Zertifikats ist unbekannt.";
    return "Zertifikat ist nicht vertrauenswürdig.";
}

std::string revocationSentence(const SignatureReport& report) {
    if (report.revocation == RevocationStatus::Revoked) {
        const auto& details = report.revocationDetails;
        if (!details.empty() && details.front().revokedAt)
            return "Zertifikat wurde am " + localDate(*details.front().revokedAt) + " widerrufen.";
        return "Zertifikat wurde widerrufen.";
    }
    if (expired(report)) return "Zertifikat ist abgelaufen.";
    switch (report.revocation) {
        case RevocationStatus::Good: return "Zertifikat ist nicht widerrufen.";
        case RevocationStatus::Unknown: return "Sperrstatus ist unbekannt.";
        default: return "Sperrstatus wurde nicht geprüft.";
    }
}

std::string timeSentence(const SignatureReport& report) {
    if (report.timestampTime) return "Zeitpunkt laut Zeitstempel: " + localTime(*report.timestampTime);
    if (report.claimedTime)
        return "Zeitpunkt laut Rechner des Unterzeichners (nicht bestätigt): " + localTime(*report.claimedTime);
    return "Kein Zeitpunkt angegeben";
}

std::vector<std::string> rowSentences(const SignatureReport& report) {
    std::vector<std::string> sentences{verdictSentence(report)};
    if (const std::string reason = reasonSentence(report); !reason.empty()) sentences.push_back(reason);
    sentences.push_back(changesSentence(report));
    sentences.push_back(trustSentence(report));
    sentences.push_back(revocationSentence(report));
    sentences.push_back(timeSentence(report));
    return sentences;
}

std::vector<DetailGroup> detailGroups(const SignatureReport& report, int revisions) {
    std::vector<DetailGroup> groups;
    DetailGroup result{"Ergebnis", {verdictSentence(report)}};
    if (const std::string reason = reasonSentence(report); !reason.empty()) result.lines.push_back(reason);
    groups.push_back(std::move(result));

    DetailGroup changes{"Änderungen am Dokument", {changesSentence(report)}};
    for (const verify::ChangeAfter& change : report.changesAfter)
        changes.lines.push_back("Revision " + std::to_string(change.revision) + ": " + changeWords(change.kind) +
                                (change.allowed ? " (zulässig)" : " (nicht zulässig)"));
    groups.push_back(std::move(changes));

    const verify::CertificateFacts& certificate = report.signingCertificate;
    const bool timestamp = report.kind == verify::EntryKind::DocumentTimestamp;
    DetailGroup signer{timestamp ? "Ausgestellt von" : "Signiert von", {}};
    signer.lines.push_back(nameOfSigner(report.signer).empty() ? "Unbekannt" : nameOfSigner(report.signer));
    if (!report.signer.subject.empty()) signer.lines.push_back("Zertifikat: " + report.signer.subject);
    if (!report.signer.issuer.empty()) signer.lines.push_back("Aussteller: " + report.signer.issuer);
    if (!report.signer.serial.empty()) signer.lines.push_back("Seriennummer: " + report.signer.serial);
    if (certificate.notAfter > 0)
        signer.lines.push_back("Gültig vom " + localDate(certificate.notBefore) + " bis " + localDate(certificate.notAfter));
    if (!timestamp) {
        signer.lines.push_back(certificate.qcCompliance ? "Qualifiziertes Zertifikat" : "Kein qualifiziertes Zertifikat");
        if (certificate.qcSscd) signer.lines.push_back("Schlüssel in einer qualifizierten Signaturerstellungseinheit");
    }
    signer.lines.push_back(trustSentence(report));
    signer.lines.push_back(revocationSentence(report));
    if (!report.revocationDetails.empty() && !report.revocationDetails.front().source.empty()) {
        const verify::RevocationDetail& detail = report.revocationDetails.front();
        std::string line = "Sperrstatus aus " + detail.source;
        if (detail.origin == verify::DataOrigin::Document) line += " im Dokument";
        if (detail.origin == verify::DataOrigin::Signature) line += " in der Signatur";
        if (detail.origin == verify::DataOrigin::Online) line += " von " + detail.url;
        signer.lines.push_back(line);
    }
    groups.push_back(std::move(signer));

    DetailGroup time{"Zeit", {}};
    if (report.claimedTime)
        time.lines.push_back("Angegeben vom Rechner des Unterzeichners: " + localTime(*report.claimedTime));
    if (report.timestamp && report.timestamp->time) {
        std::string line = (timestamp ? "Dokumentzeitstempel: " : "Zeitstempel: ") + localTime(*report.timestamp->time);
        if (!report.timestamp->tsa.commonName.empty()) line += " von " + report.timestamp->tsa.commonName;
        line += report.timestamp->valid ? " (geprüft)" : " (nicht bestätigt)";
        time.lines.push_back(line);
    } else if (!timestamp) {
        time.lines.push_back("Kein Zeitstempel");
    }
    groups.push_back(std::move(time));

    DetailGroup format{"Signatur", {}};
    format.lines.push_back("Format: " + (report.subFilter.empty() ? std::string("unbekannt") : report.subFilter));
    if (report.level != Level::None)
        format.lines.push_back("Niveau: " + std::string(verify::nameOf(report.level)) + " – " + levelHint(report.level));
    if (!report.algorithms.digest.empty()) format.lines.push_back("Hashverfahren: " + report.algorithms.digest);
    if (!report.algorithms.signature.empty())
        format.lines.push_back("Signaturverfahren: " + report.algorithms.signature +
                               (report.algorithms.key.empty() ? "" : ", " + report.algorithms.key));
    for (const std::string& weak : report.weakAlgorithms) format.lines.push_back("Schwaches Verfahren: " + weak);
    format.lines.push_back("Feld: " + report.field);
    format.lines.push_back("Revision " + std::to_string(report.revision) + " von " + std::to_string(revisions) +
                           (report.coversWholeDocument ? " (das ganze Dokument)" : ""));
    if (report.certification)
        format.lines.push_back("Zertifiziert das Dokument (Änderungsrechte P " + std::to_string(*report.certification) + ")");
    if (!report.reason.empty()) format.lines.push_back("Grund: " + report.reason);
    if (!report.location.empty()) format.lines.push_back("Ort: " + report.location);
    groups.push_back(std::move(format));
    return groups;
}

std::vector<DetailGroup> certificateGroups(const SignatureReport& report) {
    std::vector<DetailGroup> groups;
    const std::vector<verify::CertificateFacts>& chain =
        report.chain.empty() ? std::vector<verify::CertificateFacts>{report.signingCertificate} : report.chain;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const verify::CertificateFacts& c = chain[i];
        DetailGroup group;
        group.heading = i == 0 ? "Zertifikat des Unterzeichners"
                        : i + 1 == chain.size() && c.selfSigned ? "Stammzertifikat"
                                                                : "Zwischenzertifikat";
        group.lines.push_back("Inhaber: " + c.subject);
        group.lines.push_back("Aussteller: " + c.issuer);
        group.lines.push_back("Seriennummer: " + c.serial);
        if (c.notAfter > 0) group.lines.push_back("Gültig vom " + localTime(c.notBefore) + " bis " + localTime(c.notAfter));
        if (!c.keyAlgorithm.empty()) group.lines.push_back("Schlüssel: " + c.keyAlgorithm);
        if (!c.keyUsage.empty()) group.lines.push_back("Verwendung: " + joined(c.keyUsage, ", "));
        if (c.qcCompliance) group.lines.push_back("Qualifiziertes Zertifikat (QcCompliance)");
        if (c.qcSscd) group.lines.push_back("Schlüssel in einer qualifizierten Signaturerstellungseinheit (QcSSCD)");
        if (!c.sha256Fingerprint.empty()) group.lines.push_back("SHA-256-Fingerabdruck: " + c.sha256Fingerprint);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace Norvik::veloris::app
