/*
 * Assembles ContentInfo sequences: the content-type OID, then the content under an explicit [0]
 * tag. ContentInfoData stops after the OID, while ContentInfoSignedData wraps a SignedData
 * element.
 */
#include "cms/ContentInfo.h"

namespace Norvik {

ContentInfo::ContentInfo(const ASN1ObjectIdentifier& contentType, const ASN1Object& content) {
    element_.add(contentType);
    element_.add(ASN1ExplicitTag(content, 0));
}

ContentInfo::ContentInfo(const ASN1ObjectIdentifier& contentType) { element_.add(contentType); }

ContentInfoData::ContentInfoData() : ContentInfo(ASN1ObjectIdentifier(kOidData)) {}

ContentInfoSignedData::ContentInfoSignedData(const ASN1Object& signedData)
    : ContentInfo(ASN1ObjectIdentifier(kOidSignedData), signedData) {}

}  // namespace Norvik
