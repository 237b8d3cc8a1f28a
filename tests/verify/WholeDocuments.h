#pragma once
// The fixture of the tests on whole documents: the small form document of
// tests/verify/DocumentFixtures.h signed by the openssl command with the
// test PKI, the updates after it (document timestamps, /DSS data), and the
// verification of the bytes as the front ends ask for it.

#include <memory>
#include <string>
#include <vector>

#include "pdf/document/DocumentSource.h"
#include "tests/verify/DocumentFixtures.h"
#include "tests/verify/VerificationTestSupport.h"
#include "verify/DocumentVerification.h"

namespace veloris::test {

class WholeDocuments : public VerificationTest {
protected:
    verify::FileReport verifyBytes(const std::string& pdf, const verify::ValidationSettings& settings = {}) {
        return verifyBytesTrusting(pdf, anchors_, settings);
    }

    // The same with other trust anchors (none: nothing is trusted).
    verify::FileReport verifyBytesTrusting(const std::string& pdf, const Norvik::TrustedCertStore& anchors,
                                           const verify::ValidationSettings& settings = {}) {
        auto source = std::make_shared<Norvik::veloris::MemorySource>(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
        return verify::verifyDocument(std::move(source), "test.pdf", anchors, settings);
    }

    // pdfsig's verdict on the digest of each signature it lists ("Signature
    // is Valid." or not), in its order; the certificates are not judged.
    // Document timestamps it cannot check ("not yet been verified") are
    // left out.
    std::vector<bool> pdfsigIntegrity(const std::string& pdf) {
        writeText(work_ / "pdfsig.pdf", pdf);
        const CommandResult checked = run({"pdfsig", "-nocert", (work_ / "pdfsig.pdf").string()});
        std::vector<bool> out;
        for (std::size_t at = checked.out.find("Signature Validation: "); at != std::string::npos;
             at = checked.out.find("Signature Validation: ", at + 1)) {
            if (checked.out.compare(at + 22, 35, "Signature has not yet been verified") == 0) continue;
            out.push_back(checked.out.compare(at + 22, 19, "Signature is Valid.") == 0);
        }
        return out;
    }

    // Our integrity of the signatures (document timestamps left out, as
    // pdfsig cannot check them), in document order.
    static std::vector<bool> ourIntegrity(const verify::FileReport& report) {
        std::vector<bool> out;
        for (const verify::SignatureReport& signature : report.signatures)
            if (signature.kind == verify::EntryKind::Signature) out.push_back(signature.integrity);
        return out;
    }

    ContentsMaker signer(const std::string& name = "signer") {
        return opensslCms({pki().certificate(name), pki().key(name), pki().certificate("intermediate"), "sha256", true},
                          work_.path());
    }

    ContentsMaker documentTimestamp() {
        return [this](const std::string& ranges) { return opensslTimestamp(pki(), work_, Octets(ranges.begin(), ranges.end())); };
    }

    // The document signed in field 4 with object 11, the catalog certifying
    // it with `permissions` (0: an approval signature), sigExtra in the
    // signature dictionary.
    std::string signedForm(int permissions = 0, const std::string& sigExtra = {}) {
        const std::string extra = permissions > 0 ? docMdp(permissions) : sigExtra;
        return signField(formDocument(), 4, 11, signer(), "ETSI.CAdES.detached", extra,
                         permissions > 0 ? "/Perms<</DocMDP 11 0 R>>" : "");
    }

    // The DER the test PKI's OCSP responder gives about a certificate.
    Octets ocspAnswer(const std::string& name, const std::string& issuer) {
        const auto file = work_ / (name + ".ocsp");
        const CommandResult asked =
            run({"openssl", "ocsp", "-issuer", pki().certificate(issuer).string(), "-cert", pki().certificate(name).string(),
                 "-url", pki().url() + "/ocsp/" + issuer, "-noverify", "-respout", file.string()});
        return asked.exitCode == 0 ? readBytes(file) : Octets{};
    }

    static std::string derStream(const Octets& der) { return streamObject("", std::string(der.begin(), der.end())); }
    std::string pemAsDer(const std::string& name) {
        const auto file = work_ / (name + ".der");
        run({"openssl", "x509", "-in", pki().certificate(name).string(), "-outform", "DER", "-out", file.string()});
        const Octets der = readBytes(file);
        return derStream(der);
    }

    // A /DSS for the signer's path: its three certificates and an OCSP
    // answer for each below the root, as objects next to next + 5.
    std::string withStore(const std::string& pdf, int next) {
        const auto n = [next](int i) { return std::to_string(next + i) + " 0 R"; };
        return appendUpdate(pdf, {{1, withEntry(objectText(pdf, 1), "/DSS " + n(0))},
                                  {next, "<</Certs[" + n(1) + " " + n(2) + " " + n(5) + "]/OCSPs[" + n(3) + " " + n(4) + "]>>"},
                                  {next + 1, pemAsDer("signer")},
                                  {next + 2, pemAsDer("intermediate")},
                                  {next + 3, derStream(ocspAnswer("signer", "intermediate"))},
                                  {next + 4, derStream(ocspAnswer("intermediate", "root"))},
                                  {next + 5, pemAsDer("root")}});
    }

    // A document timestamp in a new field (number, number + 1).
    std::string withDocumentTimestamp(const std::string& pdf, int number) {
        const std::string field = std::to_string(number);
        const std::string value = std::to_string(number + 1);
        const std::string catalog = replaced(objectText(pdf, 1), "10 0 R]", "10 0 R " + field + " 0 R]");
        return appendSigned(pdf,
                            {{1, catalog},
                             {number, "<</FT/Sig/T(Zeitstempel)/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R/V " + value +
                                          " 0 R>>"},
                             {number + 1, "<</Type/DocTimeStamp/Filter/Adobe.PPKLite/SubFilter/ETSI.RFC3161"
                                          "/ByteRange %BYTERANGE% /Contents %CONTENTS%>>"}},
                            documentTimestamp());
    }
};

}  // namespace veloris::test
