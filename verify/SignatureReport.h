#pragma once
// What the verification tells about one signature or document timestamp of
// a PDF, and about one file: plain records. validateSignature()
// (verify/SignatureValidation.h) fills everything that the signature's own
// bytes decide; the PDF side fills the field, the revision, the coverage,
// the changes made after it and the level (verify/Level.h).
// verify/ReportJson.h writes them as JSON; the window's details dialog
// shows the rest (chain, revocation, timestamp, algorithms).
//
// The indications and sub-indications are those of ETSI EN 319 102-1
// (5.1.3, Table 5); "valid" stands for TOTAL-PASSED.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris::verify {

enum class Indication { Valid, Invalid, Indeterminate };

enum class SubIndication {
    None,
    // with Invalid
    FormatFailure,
    HashFailure,
    SigCryptoFailure,
    Revoked,
    Expired,
    NotYetValid,
    // with Indeterminate
    SigConstraintsFailure,          // also: a SubFilter this program does not check
    CertificateChainGeneralFailure,
    ChainConstraintsFailure,
    NoSigningCertificateFound,
    NoCertificateChainFound,
    RevokedNoPoe,
    RevokedCaNoPoe,
    OutOfBoundsNoPoe,
    OutOfBoundsNotRevoked,
    TryLater,
    SignedDataNotFound,
};

enum class EntryKind { Signature, DocumentTimestamp };

// What a later incremental update changed, compared with the signed revision.
// Pages: pages added or removed, never allowed.
enum class ChangeKind { Signature, Dss, DocumentTimestamp, FormFill, Annotation, Pages, Other };

// The status of a certificate at the validation time. NotChecked: no data
// was at hand and none was fetched; Unknown: data was looked for but none
// could be used (or an OCSP responder answered "unknown").
enum class RevocationStatus { Good, Revoked, Unknown, NotChecked };

// PAdES baseline levels (ETSI EN 319 142-1 6) by what the signature's
// structure holds, trusted or not; the same steps of an adbe.pkcs7.detached
// (or .sha1) signature under their own names. None for document timestamps
// and for signatures that are neither.
enum class Level { None, BB, BT, BLT, BLTA, Pkcs7B, Pkcs7T, Pkcs7LT, Pkcs7LTA };

// Where revocation data came from.
enum class DataOrigin { Document, Signature, Online };

// The names used in the JSON and the command line's report: "valid",
// "invalid", "indeterminate"; "HASH_FAILURE" ... ("" for None); "signature",
// "document-timestamp"; "signature", "dss", "document-timestamp",
// "form-fill", "annotation", "pages", "other"; "good", "revoked",
// "unknown", "not-checked"; "B-B" ... "B-LTA", "PKCS7-B" ... "PKCS7-LTA",
// "none"; "document", "signature", "online".
std::string_view nameOf(Indication indication);
std::string_view nameOf(SubIndication subIndication);
std::string_view nameOf(EntryKind kind);
std::string_view nameOf(ChangeKind kind);
std::string_view nameOf(RevocationStatus status);
std::string_view nameOf(Level level);
std::string_view nameOf(DataOrigin origin);

struct CertificateFacts {
    std::string commonName;          // first CN of the subject, empty if none
    std::string subject;             // RFC 4514 form, most specific first: "CN=…,O=…,C=DE"
    std::string issuer;              // the same form
    std::string serial;              // "0x" and upper-case hexadecimal, as the program shows serials
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
    std::string keyAlgorithm;        // "RSA", "EC P-256", "Ed25519", ...
    int keyBits = 0;
    std::string signatureAlgorithm;  // the issuer's signature on this certificate, e.g. "sha256WithRSAEncryption"
    std::vector<std::string> keyUsage;          // RFC 5280 names: "digitalSignature", "nonRepudiation", ...
    std::vector<std::string> extendedKeyUsage;  // "timeStamping", "OCSPSigning", ... or dotted OIDs
    bool nonRepudiation = false;
    bool qcCompliance = false;       // QCStatements (ETSI EN 319 412-5): QcCompliance
    bool qcSscd = false;             // QcSSCD: the key is in a qualified signature creation device
    bool certificateAuthority = false;
    bool selfSigned = false;
    std::string sha256Fingerprint;   // upper-case hexadecimal of the DER's SHA-256
};

struct RevocationDetail {
    std::string subject;             // of the certificate concerned
    RevocationStatus status = RevocationStatus::NotChecked;
    std::optional<std::time_t> revokedAt;
    std::string reason;              // RFC 5280 CRLReason name, "" when none was given
    std::string source;              // "OCSP" or "CRL" of the data used; "" when none
    std::optional<DataOrigin> origin;
    std::string url;                 // where online data came from
    std::string responder;           // subject of the OCSP responder or the CRL issuer
    std::optional<std::time_t> producedAt;
    std::optional<std::time_t> thisUpdate;
    std::optional<std::time_t> nextUpdate;
    std::vector<std::string> problems;  // data looked at and not used, fetches that failed
    std::vector<std::string> notes;     // worth knowing, not held against the data used
    // The OCSP answer or CRL the status rests on, as read: what a collector
    // of validation data stores in a /DSS.
    std::vector<std::uint8_t> data;
};

// One timestamp: a signature timestamp, or a document timestamp's token.
struct TimestampDetail {
    bool valid = false;                 // intact, trusted, and its TSA's path valid: a proof of existence
    bool intact = false;                // its imprint matches and its own signature holds
    std::optional<bool> imprintMatches; // unset when the covered bytes could not be digested
    std::optional<std::time_t> time;    // genTime
    std::string serial;                 // the token's serial number, hexadecimal
    std::string policy;                 // dotted OID
    std::string digestAlgorithm;        // of the imprint
    CertificateFacts tsa;               // the TSA's certificate; empty when not found
    std::vector<CertificateFacts> chain;  // TSA first, trust anchor last
    bool trusted = false;
    std::vector<std::string> problems;
};

struct AlgorithmDetail {
    std::string digest;     // "SHA-256", ...
    std::string signature;  // "ECDSA", "RSA PKCS#1 v1.5", "RSASSA-PSS", "Ed25519"
    std::string key;        // "EC P-256", "RSA 2048"
};

struct ChangeAfter {
    int revision = 0;
    ChangeKind kind = ChangeKind::Other;
    bool allowed = false;
    std::string description;  // what changed, in English words ("annotation /Text added"); not in the JSON
};

struct SignerSummary {
    std::string commonName;
    std::string subject;
    std::string issuer;
    std::string serial;
};

struct SignatureReport {
    // Filled by the PDF side.
    std::string field;                   // the field's full name (the first field that holds it)
    std::vector<std::string> fields;     // every field whose /V is this signature dictionary, in document order
    int revision = 0;                    // 1 = the first revision
    bool coversWholeDocument = false;
    std::vector<ChangeAfter> changesAfter;  // one per revision, kind and verdict
    Level level = Level::None;
    std::uint64_t signedLength = 0;      // bytes [0, signedLength) of the file: the revision it covers
    int page = 0;                        // 1-based page of the widget of a visible signature; 0: invisible
    std::optional<std::array<double, 4>> rect;  // the widget's /Rect on that page, PDF units
    int pageRotation = 0;                // of that page: 0, 90, 180 or 270 degrees clockwise
    std::array<double, 4> pageBox{};     // the part of that page viewers show (crop box), PDF units
    std::string reason;                  // /Reason, /Location, /Name of the signature dictionary
    std::string location;
    std::string signerName;
    std::optional<int> certification;    // the DocMDP permissions P of a certification signature

    // Filled by validateSignature().
    EntryKind kind = EntryKind::Signature;
    std::string subFilter;               // without the slash: "ETSI.CAdES.detached"
    SignerSummary signer;                // of the signing certificate (the TSA's for a document timestamp)
    Indication indication = Indication::Indeterminate;
    SubIndication subIndication = SubIndication::None;
    bool integrity = false;              // ranges as they should be, digest equal, signature verified
    bool trusted = false;                // a chain to a trusted CA exists
    RevocationStatus revocation = RevocationStatus::NotChecked;  // of the signing certificate
    std::optional<std::time_t> claimedTime;    // /M, else the signing-time attribute
    std::optional<std::time_t> timestampTime;  // the checked signature timestamp's (or document timestamp's) time
    std::time_t validationTime = 0;

    // Details for the window and the readable report.
    CertificateFacts signingCertificate;
    std::string signerIdentifiedBy;               // "issuer and serial number" or "subject key identifier"
    std::vector<CertificateFacts> chain;          // signer first, trust anchor last (as far as found)
    std::vector<RevocationDetail> revocationDetails;  // one per certificate of the chain below the anchor
    std::optional<TimestampDetail> timestamp;     // the signature timestamp that counts, or the document timestamp's token
    std::vector<TimestampDetail> timestamps;      // every signature timestamp, in the order of the CMS
    AlgorithmDetail algorithms;
    std::vector<std::string> weakAlgorithms;      // "SHA-1 digest", "RSA key of 1024 bits"
    std::vector<std::string> problems;            // every finding in English words, most important first
    std::vector<std::string> warnings;            // worth a look, not held against the signature
};

struct FileReport {
    std::string file;
    bool readable = false;               // could be read as a PDF
    std::vector<SignatureReport> signatures;  // in document order
    std::string problem;                 // why not, in English words
    int revisions = 0;                   // the original and each incremental update
};

}  // namespace Norvik::veloris::verify
