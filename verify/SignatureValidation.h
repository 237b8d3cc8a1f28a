#pragma once
// The verification of the signatures and document timestamps of one PDF,
// as far as their own bytes, certificates and validation data decide it:
// integrity, signer, chain and trust, revocation, timestamps, indication.
// The PDF side finds the fields, feeds their bytes and adds what only the
// document structure tells (ranges, revisions, later changes, the level).
//
// How the PDF side calls it, once per document:
//
//   TrustedCertStore anchors;                   // the trusted CA files:
//   anchors.loadTrustedFile(userCaFile);        //   per-user CAs.pem, the program's
//   anchors.loadTrustedFile(programCaFile);     //   CA file, --ca-file
//   ValidationData dss = ...;                   // every /Certs, /OCSPs, /CRLs stream of
//                                               // the /DSS of the last revision, decoded
//   ValidationSession session(anchors, std::move(dss), settings);
//   // Document timestamps first, newest first, so that each one's time can
//   // serve as proof of existence for what the revisions before it hold:
//   for (each signature field and document timestamp) {
//       SignatureInput input;
//       input.subFilter = "ETSI.CAdES.detached";   // /SubFilter without the slash
//       input.contents = contentsOctets;           // /Contents hex-decoded, zero padding included
//       input.signedBytes = [&](const ByteSink& sink) { ... feed /ByteRange ...; return ok; };
//       input.claimedTime = /M;
//       input.byteRangeProblems = ...;             // gaps, overlaps, not from 0, past the end
//       input.proofsOfExistence = ...;             // genTimes of valid document timestamps
//                                                  // in revisions after this one
//       SignatureValidation v = session.validate(input);
//       v.report.field = ...; v.report.revision = ...; v.report.coversWholeDocument = ...;
//       v.report.changesAfter = ...;
//       v.levelFacts.laterDocumentTimestamp = ...;      // an intact document timestamp after it
//       v.levelFacts.documentTimestampOverDss = ...;    // ... over a /DSS that holdsValidationData()
//       v.report.level = v.report.kind == EntryKind::Signature ? levelOf(v.levelFacts) : Level::None;
//   }
//
// Calls block while online look-ups run (settings.online only). One session
// serves one thread.

#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "token/TrustedCertStore.h"
#include "verify/Indication.h"
#include "verify/Level.h"
#include "verify/OnlineSource.h"
#include "verify/SignatureReport.h"
#include "verify/SignedBytes.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::verify {

struct ValidationSettings {
    std::optional<std::time_t> at;   // the validation time; the current time when unset
    bool online = false;             // ask OCSP responders, CRL and CA certificate addresses
    bool requireRevocation = false;  // a missing status makes a signature INDETERMINATE TRY_LATER
};

struct SignatureInput {
    std::string subFilter;
    std::span<const std::uint8_t> contents;
    SignedBytes signedBytes;
    std::optional<std::time_t> claimedTime;
    // Shapes of /ByteRange the standards forbid: each makes the indication
    // FORMAT_FAILURE; integrity is still measured over the ranges given.
    std::vector<std::string> byteRangeProblems;
    std::vector<std::time_t> proofsOfExistence;
};

struct SignatureValidation {
    SignatureReport report;   // all but the PDF side's fields
    IndicationFacts facts;    // what the indication was decided from
    LevelFacts levelFacts;    // the signature's part filled

    // The paths the validation data of PAdES B-LT is needed for (signer
    // first; the intact signature timestamp's TSA first; built as far as
    // the certificates at hand go, trusted or not), and the certificates
    // and revocation data the signature itself carries: what
    // holdsValidationData() judges a /DSS of another revision by.
    std::vector<slCertificate> signerPath;
    std::vector<slCertificate> timestampPath;
    std::vector<slCertificate> signatureCertificates;
    ValidationData signatureData;
};

// Whether the validation data `store` (the /DSS as an earlier revision held
// it) together with the signature's own certificates and revocation data
// holds what PAdES B-LT asks for the signature: every certificate of its
// paths and authentic revocation data for each below the root. False for a
// path that does not reach a root or a trusted CA.
bool holdsValidationData(const SignatureValidation& validation, const ValidationData& store);

// The SubFilters this program checks.
enum class SignatureFormat { CadesDetached, Pkcs7Detached, Pkcs7Sha1, DocumentTimestamp, Unsupported };
SignatureFormat formatOf(std::string_view subFilter);

class ValidationSession {
public:
    // anchors must outlive the session.
    ValidationSession(const TrustedCertStore& anchors, ValidationData document, ValidationSettings settings);
    ~ValidationSession();
    ValidationSession(const ValidationSession&) = delete;
    ValidationSession& operator=(const ValidationSession&) = delete;

    SignatureValidation validate(const SignatureInput& input);

    std::time_t validationTime() const { return validationTime_; }

    // What online look-ups brought and why some failed; empty when offline.
    const FetchLog& fetched() const;

private:
    const TrustedCertStore& anchors_;
    ValidationData document_;
    std::vector<slCertificate> documentCertificates_;
    ValidationSettings settings_;
    std::time_t validationTime_;
    std::unique_ptr<OnlineSource> online_;
};

}  // namespace Norvik::veloris::verify
