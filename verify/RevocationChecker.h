#pragma once
// The revocation status of one certificate at a validation time, from the
// data the document carries (/DSS) and the signature carries
// (adbe-revocationInfoArchival) first, and from the network only when an
// OnlineSource is given: OCSP at the addresses of the Authority Information
// Access, then the CRLs of the distribution points.
//
// Which data counts (after ETSI EN 319 102-1 5.2.5, simplified): authentic
// data that says "revoked" always counts; "good" or "unknown" counts when it
// was issued after freshFrom (it then shows the status at that instant) or
// when the validation time lies between its thisUpdate and nextUpdate.
// freshFrom is the best proof of existence of what is validated (a checked
// timestamp), so that data gathered after signing keeps a signature
// verifiable after its certificate ended; without one it is the validation
// time itself.

#include <ctime>
#include <vector>

#include "token/slCertificate.h"
#include "verify/OnlineSource.h"
#include "verify/RevocationEvidence.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::verify {

struct RevocationTimes {
    std::time_t validationTime = 0;
    std::time_t freshFrom = 0;
};

class RevocationChecker {
public:
    // helpers: certificates at hand that may have signed OCSP answers (the
    // signature's, the document's). online: null for no network.
    RevocationChecker(const ValidationData& document, const ValidationData& signature,
                      std::vector<slCertificate> helpers, OnlineSource* online);

    RevocationDetail check(const slCertificate& certificate, const slCertificate& issuer,
                           const RevocationTimes& times);

    // Whether the document's or the signature's own data holds an authentic
    // OCSP answer or CRL about the certificate, fresh or not (what PAdES B-LT
    // asks for: validation data in the /DSS or in the CMS).
    bool carries(const slCertificate& certificate, const slCertificate& issuer) const;

private:
    const ValidationData& document_;
    const ValidationData& signature_;
    std::vector<slCertificate> helpers_;
    OnlineSource* online_;
};

}  // namespace Norvik::veloris::verify
