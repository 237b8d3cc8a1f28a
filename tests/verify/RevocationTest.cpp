// Revocation of the signer's path: online against the test PKI's OCSP
// responder and CRL service on 127.0.0.1 in each of their ways to fail, and
// offline from data the document or the signature carries. The answers
// themselves are checked with `openssl ocsp` too.

#include <algorithm>

#include "infra/HttpClient.h"
#include "tests/verify/VerificationTestSupport.h"

namespace {

using namespace veloris::test;
using verify::Indication;
using verify::RevocationStatus;
using verify::SubIndication;

const Octets kContent = {'%', 'P', 'D', 'F', '-', '2', '.', '0', ' ', 'r', 'a', 'n', 'g', 'e', 's'};

struct Row {
    const char* name;
    const char* signer;
    const char* behaviour;  // of the revocation service
    bool require;
    Indication indication;
    SubIndication subIndication;
    RevocationStatus status;      // of the signer's certificate
    const char* source;           // of the data used: "OCSP", "CRL", ""
    const char* problem;          // a text among the problems ("" for none); {url} is the service's
};

const Row kRows[] = {
    {"good_by_ocsp", "signer", "", false, Indication::Valid, SubIndication::None, RevocationStatus::Good, "OCSP", ""},
    {"good_by_ocsp_when_required", "signer", "", true, Indication::Valid, SubIndication::None, RevocationStatus::Good,
     "OCSP", ""},
    // No OCSP answer: the CRL of the distribution point decides.
    {"good_by_crl_when_ocsp_is_down", "signer", "ocsp=down", false, Indication::Valid, SubIndication::None,
     RevocationStatus::Good, "CRL", "OCSP {url}/ocsp/intermediate did not answer"},
    {"good_by_crl_when_ocsp_is_stale", "signer", "ocsp=stale", false, Indication::Valid, SubIndication::None,
     RevocationStatus::Good, "CRL", "out of date"},
    // Signed now with a certificate revoked yesterday.
    {"revoked_by_ocsp", "revoked-signer", "", false, Indication::Invalid, SubIndication::Revoked,
     RevocationStatus::Revoked, "OCSP", "revoked: CN=Revoked Signer"},
    {"revoked_by_crl", "revoked-signer", "ocsp=http500", false, Indication::Invalid, SubIndication::Revoked,
     RevocationStatus::Revoked, "CRL", "OCSP {url}/ocsp/intermediate HTTP 500"},
    // Answers that must not be believed leave the status unknown, which
    // counts against the signature only when a status is required.
    {"unauthorised_responder", "signer", "ocsp=unauthorised crl=down", false, Indication::Valid, SubIndication::None,
     RevocationStatus::Unknown, "", "who may not answer for CN=Veloris Test Signing CA"},
    {"unauthorised_responder_when_required", "signer", "ocsp=unauthorised crl=down", true, Indication::Indeterminate,
     SubIndication::TryLater, RevocationStatus::Unknown, "", "CRL {url}/crl/intermediate.crl did not answer"},
    {"stale_crl_when_required", "signer", "ocsp=down crl=stale", true, Indication::Indeterminate,
     SubIndication::TryLater, RevocationStatus::Unknown, "", "out of date"},
    {"crl_not_found", "signer", "ocsp=down crl=http404", true, Indication::Indeterminate, SubIndication::TryLater,
     RevocationStatus::Unknown, "", "CRL {url}/crl/intermediate.crl HTTP 404"},
    {"crl_signed_by_another_key", "signer", "ocsp=down crl=wrong-key", true, Indication::Indeterminate,
     SubIndication::TryLater, RevocationStatus::Unknown, "", "signature does not verify"},
    {"ocsp_nonce_changed", "signer", "ocsp=wrong-nonce crl=down", true, Indication::Indeterminate,
     SubIndication::TryLater, RevocationStatus::Unknown, "", "nonce differs"},
    {"ocsp_status_unknown", "signer", "ocsp=unknown crl=down", true, Indication::Indeterminate,
     SubIndication::TryLater, RevocationStatus::Unknown, "OCSP", ""},
    {"ocsp_try_later", "signer", "ocsp=try-later crl=down", true, Indication::Indeterminate, SubIndication::TryLater,
     RevocationStatus::Unknown, "", "refused to answer (trylater)"},
    {"garbage_answers", "signer", "ocsp=garbage crl=garbage", true, Indication::Indeterminate, SubIndication::TryLater,
     RevocationStatus::Unknown, "", "cannot be read"},
};

std::string withUrl(std::string text, const std::string& url) {
    const std::size_t at = text.find("{url}");
    if (at != std::string::npos) text.replace(at, 5, url);
    return text;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::ranges::any_of(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

class OnlineRows : public VerificationTest {
protected:
    void check(const Row& row);
};

// The rows in one test program, as each program makes a PKI of its own.
TEST_F(OnlineRows, StatusIndicationAndWhy) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        check(row);
    }
}

void OnlineRows::check(const Row& row) {
    pki().setBehaviour(row.behaviour);
    OpensslSigning how;
    how.signer = row.signer;
    const Octets der = opensslSign(pki(), work_, kContent, how);
    verify::ValidationSettings settings;
    settings.online = true;
    settings.requireRevocation = row.require;
    const verify::SignatureReport report = validate("ETSI.CAdES.detached", padded(der), kContent, settings).report;
    EXPECT_EQ(report.indication, row.indication) << verify::nameOf(report.subIndication) << "\n" << joined(report.problems);
    EXPECT_EQ(report.subIndication, row.subIndication) << verify::nameOf(report.subIndication);
    EXPECT_EQ(report.revocation, row.status) << verify::nameOf(report.revocation);
    ASSERT_EQ(report.revocationDetails.size(), 2u);  // the signer and the intermediate CA
    const verify::RevocationDetail& signer = report.revocationDetails[0];
    EXPECT_EQ(signer.source, row.source);
    if (*row.problem != '\0') {
        EXPECT_TRUE(anyContains(signer.problems, withUrl(row.problem, pki().url())) ||
                    anyContains(report.problems, withUrl(row.problem, pki().url())))
            << joined(signer.problems) << "--\n" << joined(report.problems);
    }
    if (row.status == RevocationStatus::Revoked) {
        EXPECT_EQ(signer.reason, "keyCompromise");
        ASSERT_TRUE(signer.revokedAt.has_value());
        EXPECT_LT(*signer.revokedAt, std::time(nullptr));
    }
    if (std::string(row.source) == "OCSP" && row.status == RevocationStatus::Good) {
        EXPECT_EQ(signer.responder, "CN=Veloris Test OCSP Responder,O=Norvik GmbH Test-PKI,C=DE");
        EXPECT_EQ(signer.url, pki().url() + "/ocsp/intermediate");
        EXPECT_EQ(signer.origin, verify::DataOrigin::Online);
        // The intermediate's status comes from the root itself.
        EXPECT_EQ(report.revocationDetails[1].responder, "CN=Veloris Test Root CA,O=Norvik GmbH Test-PKI,C=DE");
    }
}

TEST_F(VerificationTest, OfflineWithoutDataTheStatusIsNotChecked) {
    const Octets der = opensslSign(pki(), work_, kContent);
    const verify::SignatureReport plain = validate("ETSI.CAdES.detached", padded(der), kContent).report;
    EXPECT_EQ(plain.indication, Indication::Valid);
    EXPECT_EQ(plain.revocation, RevocationStatus::NotChecked);
    verify::ValidationSettings required;
    required.requireRevocation = true;
    const verify::SignatureReport strict = validate("ETSI.CAdES.detached", padded(der), kContent, required).report;
    EXPECT_EQ(strict.indication, Indication::Indeterminate);
    EXPECT_EQ(strict.subIndication, SubIndication::TryLater);
}

// Revoked after the claimed signing time, with nothing that proves the
// signature existed before: it cannot be decided.
TEST_F(VerificationTest, RevokedLaterWithoutProofOfExistence) {
    const std::time_t now = std::time(nullptr);
    pki().setRevoked("revoked-signer", now + 3600, "keyCompromise");
    OpensslSigning how;
    how.signer = "revoked-signer";
    const Octets der = opensslSign(pki(), work_, kContent, how);
    verify::ValidationSettings settings;
    settings.online = true;
    settings.at = now + 2 * 3600;
    const verify::SignatureReport later = validate("ETSI.CAdES.detached", padded(der), kContent, settings).report;
    EXPECT_EQ(later.revocation, RevocationStatus::Revoked);
    EXPECT_EQ(later.subIndication, SubIndication::RevokedNoPoe) << verify::nameOf(later.subIndication);
    // Validated before the revocation, the same answer shows it was good then.
    settings.at = now + 60;
    const verify::SignatureReport before = validate("ETSI.CAdES.detached", padded(der), kContent, settings).report;
    EXPECT_EQ(before.indication, Indication::Valid) << joined(before.problems);
    EXPECT_EQ(before.revocation, RevocationStatus::Good);
    pki().setRevoked("revoked-signer", now - 24 * 3600, "keyCompromise");
}

// What the online look-ups brought is kept raw, as a collector of validation
// data needs it; openssl accepts each answer. Given back as the document's
// data, it decides offline, and makes the path's data complete for B-LT.
TEST_F(VerificationTest, FetchedAnswersDecideOfflineAsDocumentData) {
    const Octets der = opensslSign(pki(), work_, kContent);
    verify::ValidationSettings online;
    online.online = true;
    const verify::SignatureValidation first = validate("ETSI.CAdES.detached", padded(der), kContent, online);
    ASSERT_EQ(first.report.revocation, RevocationStatus::Good);
    EXPECT_FALSE(first.levelFacts.validationDataInDocument);

    verify::ValidationData dss;
    for (const verify::FetchedItem& item : lastFetched_.items) {
        ASSERT_EQ(item.kind, verify::FetchedItem::Kind::Ocsp) << item.url;
        writeBytes(work_ / "answer.der", item.der);
        // The root signs its answers itself and sends no certificate with them.
        writeText(work_ / "cas.pem", readText(pki().certificate("intermediate")) + readText(pki().caFile()));
        const CommandResult accepted =
            run({"openssl", "ocsp", "-respin", (work_ / "answer.der").string(), "-CAfile", pki().caFile().string(),
                 "-verify_other", (work_ / "cas.pem").string()});
        EXPECT_NE(accepted.err.find("Response verify OK"), std::string::npos) << accepted.err;
        dss.ocspResponses.push_back(item.der);
    }
    EXPECT_EQ(dss.ocspResponses.size(), 2u);
    Norvik::slCertificate root;
    ASSERT_TRUE(root.fromPem(readText(pki().caFile())));
    dss.certificates.push_back(root.der());

    const verify::SignatureValidation offline = validate("ETSI.CAdES.detached", padded(der), kContent, {}, dss);
    EXPECT_EQ(offline.report.indication, Indication::Valid);
    EXPECT_EQ(offline.report.revocation, RevocationStatus::Good);
    EXPECT_EQ(offline.report.revocationDetails[0].origin, verify::DataOrigin::Document);
    EXPECT_TRUE(offline.levelFacts.validationDataInDocument);
    EXPECT_TRUE(lastFetched_.items.empty());

    // Years later the same answers are out of date: without a timestamp
    // they no longer show the status.
    verify::ValidationSettings later;
    later.at = std::time(nullptr) + 300 * 24 * 3600;
    later.requireRevocation = true;
    const verify::SignatureValidation stale = validate("ETSI.CAdES.detached", padded(der), kContent, later, dss);
    EXPECT_EQ(stale.report.revocation, RevocationStatus::Unknown);
    EXPECT_EQ(stale.report.subIndication, SubIndication::TryLater);
    EXPECT_TRUE(stale.levelFacts.validationDataInDocument);  // present, though no longer fresh
}

// adbe-revocationInfoArchival with one CRL: RevocationInfoArchival ::=
// SEQUENCE { crl [0] EXPLICIT SEQUENCE OF CRL }.
Octets revocationArchive(Octets crl) {
    const auto wrap = [](std::uint8_t tag, Octets inner) {
        const std::size_t length = inner.size();
        inner.insert(inner.begin(), {tag, 0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        return inner;
    };
    return wrap(0x30, wrap(0xA0, wrap(0x30, std::move(crl))));
}

TEST_F(VerificationTest, RevocationArchivedInTheSignatureCounts) {
    Norvik::HttpRequest request;
    request.url = pki().url() + "/crl/intermediate.crl";
    const auto answer = Norvik::httpExchange(request);
    const auto* crl = std::get_if<Norvik::HttpAnswer>(&answer);
    ASSERT_TRUE(crl != nullptr && crl->status == 200);
    const Octets der = signWithAttribute(pki(), kContent, "1.2.840.113583.1.1.8", revocationArchive(crl->body));
    ASSERT_FALSE(der.empty());
    const verify::SignatureReport report = validate("adbe.pkcs7.detached", padded(der), kContent).report;
    EXPECT_EQ(report.indication, Indication::Valid) << verify::nameOf(report.subIndication) << joined(report.problems);
    EXPECT_EQ(report.revocation, RevocationStatus::Good);
    ASSERT_FALSE(report.revocationDetails.empty());
    EXPECT_EQ(report.revocationDetails[0].source, "CRL");
    EXPECT_EQ(report.revocationDetails[0].origin, verify::DataOrigin::Signature);
    // The intermediate's status is not in it.
    EXPECT_EQ(report.revocationDetails[1].status, RevocationStatus::NotChecked);
}

}  // namespace
