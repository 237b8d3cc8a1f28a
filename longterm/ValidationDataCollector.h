#pragma once
// The validation data a document needs to stay verifiable after its
// certificates end (PAdES B-LT): for every signature and every timestamp in
// it (signature timestamps and document timestamps), the certificate path
// to a trusted CA and, for each certificate below the root, an OCSP answer
// or a CRL that the verification accepts: authentic (signed by the issuer,
// or by a responder it authorised), about that certificate, current at the
// time of collection, answering the nonce asked.
//
// What the document's /DSS already holds and is current counts and is not
// asked again; missing CA certificates come from the caIssuers addresses,
// OCSP answers from the responders of the Authority Information Access,
// CRLs from the distribution points when OCSP gives nothing usable. The
// network is reached through the verification's OnlineSource (http and
// https only, the timestamp client's timeouts, sizes capped), which logs
// every address asked and its answer.

#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "pdf/document/rawPdf.h"
#include "token/TrustedCertStore.h"
#include "verify/OnlineSource.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::longterm {

using verify::Bytes;
using verify::ValidationData;

// Why a document cannot be made verifiable in the long term, in words that
// name the certificate: "no revocation data for CN=…: OCSP http://… did not
// answer, CRL http://… HTTP 404", "the certificate of CN=… was revoked on
// … (keyCompromise)".
struct CollectionFailure {
    std::string message;
};

class ValidationDataCollector {
public:
    // existing: what the document's /DSS holds. now: the time of collection.
    ValidationDataCollector(const TrustedCertStore& anchors, ValidationData existing, std::time_t now);

    // The path of certificate and revocation data for each of its
    // certificates below the root; helpers: certificates that may build
    // the path (the signature's, the document's). None when all is at hand.
    std::optional<CollectionFailure> collectFor(const slCertificate& certificate,
                                                std::vector<slCertificate> helpers);

    // What is not yet in the document, each item once.
    const ValidationData& added() const { return added_; }

private:
    void add(std::vector<Bytes>& list, const std::vector<Bytes>& existing, const Bytes& der);

    const TrustedCertStore& anchors_;
    ValidationData existing_;
    ValidationData added_;
    std::vector<slCertificate> documentCertificates_;
    std::vector<Bytes> checked_;  // certificates whose revocation data is settled
    std::time_t now_;
    verify::OnlineSource online_;
};

// The validation data every signature and timestamp of the document needs
// that its /DSS does not hold yet; a failure when the document has no
// signature or some certificate cannot be covered.
std::variant<ValidationData, CollectionFailure> collectDocumentValidationData(const rawPdf& pdf,
                                                                              const TrustedCertStore& anchors,
                                                                              std::time_t now);

// "CN=Erika Mustermann": how messages name a certificate.
std::string certificateName(const slCertificate& certificate);

}  // namespace Norvik::veloris::longterm
