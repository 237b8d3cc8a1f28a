#pragma once
// The PAdES baseline level of a signature (ETSI EN 319 142-1 6.2 - 6.5) as a
// function of facts the signature check and the PDF side establish:
//
//   B-B    a PAdES baseline signature: SubFilter ETSI.CAdES.detached, a
//          CAdES signing-certificate(-v2) attribute, integrity intact
//   B-T    B-B, and a valid signature timestamp or a valid document
//          timestamp in a later revision
//   B-LT   B-T, and the document's /DSS holds the certificates and an
//          authentic OCSP answer or CRL for every certificate of the
//          signer's path and of the signature timestamp's TSA path
//   B-LTA  B-LT, and a valid document timestamp in a revision after the one
//          that completed that /DSS data
//
// Anything else, and every document timestamp, has no level ("none").

#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

struct LevelFacts {
    bool baselineSignature = false;          // from validateSignature()
    bool signatureTimestamp = false;         // from validateSignature()
    bool validationDataInDocument = false;   // from validateSignature(), given the whole /DSS
    bool laterDocumentTimestamp = false;     // PDF side
    bool documentTimestampOverDss = false;   // PDF side
};

Level levelOf(const LevelFacts& facts);

}  // namespace Norvik::veloris::verify
