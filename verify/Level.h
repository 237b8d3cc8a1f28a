#pragma once
// The level of a signature (ETSI EN 319 142-1 6.2 - 6.5) as a function of
// facts the signature check and the PDF side establish. The level says what
// the signature's structure holds, whether or not its roots are trusted:
// trust, revocation and changes decide the indication, not the level.
//
//   B-B    a PAdES baseline signature: SubFilter ETSI.CAdES.detached, a
//          readable CMS whose signer's certificate is in it and is the
//          one its CAdES signing-certificate(-v2) attribute names
//   B-T    B-B, and an intact signature timestamp or an intact document
//          timestamp in a later revision
//   B-LT   B-T, and the document's /DSS or the CMS hold the certificates
//          and an authentic OCSP answer or CRL for every certificate of the
//          signer's path and of the signature timestamp's TSA path (each up
//          to its root)
//   B-LTA  B-LT, and an intact document timestamp in a revision after the
//          one that completed that data
//
// adbe.pkcs7.detached and adbe.pkcs7.sha1 signatures (a readable CMS with
// the signer's certificate) climb the same steps as PKCS7-B, PKCS7-T,
// PKCS7-LT and PKCS7-LTA. Anything else, and every document timestamp, has
// no level ("none").

#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

enum class LevelFamily { None, Pades, Pkcs7 };

struct LevelFacts {
    LevelFamily family = LevelFamily::None;  // from validateSignature()
    bool signatureTimestamp = false;         // from validateSignature(): an intact one
    bool validationDataInDocument = false;   // from validateSignature(), given the whole /DSS
    bool laterDocumentTimestamp = false;     // PDF side: an intact one
    bool documentTimestampOverDss = false;   // PDF side
};

Level levelOf(const LevelFacts& facts);

}  // namespace Norvik::veloris::verify
