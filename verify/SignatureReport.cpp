/*
 * Maps each report enumeration to the fixed word that the JSON and the command line's report
 * print. Each function switches over the enumerators and returns a string literal, so the returned
 * views stay valid for the whole run of the program.
 */
#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

// Indeterminate breaks out of the switch to share the last return with any value outside the
// enumerators. Having no default label lets compiler switch warnings flag an enumerator that is
// added and not handled.
std::string_view nameOf(Indication indication) {
    switch (indication) {
    case Indication::Valid: return "valid";
    case Indication::Invalid: return "invalid";
    case Indication::Indeterminate: break;
    }
    return "indeterminate";
}

// None, and any value outside the enumerators, give the empty string, so an empty result means
// there is no sub-indication to print.
std::string_view nameOf(SubIndication subIndication) {
    switch (subIndication) {
    case SubIndication::None: return "";
    case SubIndication::FormatFailure: return "FORMAT_FAILURE";
    case SubIndication::HashFailure: return "HASH_FAILURE";
    case SubIndication::SigCryptoFailure: return "SIG_CRYPTO_FAILURE";
    case SubIndication::Revoked: return "REVOKED";
    case SubIndication::Expired: return "EXPIRED";
    case SubIndication::NotYetValid: return "NOT_YET_VALID";
    case SubIndication::SigConstraintsFailure: return "SIG_CONSTRAINTS_FAILURE";
    case SubIndication::CertificateChainGeneralFailure: return "CERTIFICATE_CHAIN_GENERAL_FAILURE";
    case SubIndication::ChainConstraintsFailure: return "CHAIN_CONSTRAINTS_FAILURE";
    case SubIndication::NoSigningCertificateFound: return "NO_SIGNING_CERTIFICATE_FOUND";
    case SubIndication::NoCertificateChainFound: return "NO_CERTIFICATE_CHAIN_FOUND";
    case SubIndication::RevokedNoPoe: return "REVOKED_NO_POE";
    case SubIndication::RevokedCaNoPoe: return "REVOKED_CA_NO_POE";
    case SubIndication::OutOfBoundsNoPoe: return "OUT_OF_BOUNDS_NO_POE";
    case SubIndication::OutOfBoundsNotRevoked: return "OUT_OF_BOUNDS_NOT_REVOKED";
    case SubIndication::TryLater: return "TRY_LATER";
    case SubIndication::SignedDataNotFound: return "SIGNED_DATA_NOT_FOUND";
    }
    return "";
}

// Only DocumentTimestamp is tested, so every other value reads as "signature", including one
// outside the two enumerators.
std::string_view nameOf(EntryKind kind) {
    return kind == EntryKind::DocumentTimestamp ? "document-timestamp" : "signature";
}

// Other, and any value not listed, fall through to the "other" return after the switch.
std::string_view nameOf(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Signature: return "signature";
    case ChangeKind::Dss: return "dss";
    case ChangeKind::DocumentTimestamp: return "document-timestamp";
    case ChangeKind::FormFill: return "form-fill";
    case ChangeKind::Annotation: return "annotation";
    case ChangeKind::Pages: return "pages";
    case ChangeKind::Other: break;
    }
    return "other";
}

// NotChecked shares the fallback return, so an out-of-range value also reads as "not-checked".
std::string_view nameOf(RevocationStatus status) {
    switch (status) {
    case RevocationStatus::Good: return "good";
    case RevocationStatus::Revoked: return "revoked";
    case RevocationStatus::Unknown: return "unknown";
    case RevocationStatus::NotChecked: break;
    }
    return "not-checked";
}

// None, and any value outside the enumerators, give "none". The PKCS7 levels keep names of their
// own even though they mirror the PAdES steps.
std::string_view nameOf(Level level) {
    switch (level) {
    case Level::BB: return "B-B";
    case Level::BT: return "B-T";
    case Level::BLT: return "B-LT";
    case Level::BLTA: return "B-LTA";
    case Level::Pkcs7B: return "PKCS7-B";
    case Level::Pkcs7T: return "PKCS7-T";
    case Level::Pkcs7LT: return "PKCS7-LT";
    case Level::Pkcs7LTA: return "PKCS7-LTA";
    case Level::None: break;
    }
    return "none";
}

// Online shares the fallback return with any value outside the three enumerators.
std::string_view nameOf(DataOrigin origin) {
    switch (origin) {
    case DataOrigin::Document: return "document";
    case DataOrigin::Signature: return "signature";
    case DataOrigin::Online: break;
    }
    return "online";
}

}  // namespace Norvik::veloris::verify
