#pragma once
// The signature-time-stamp-token unsigned attribute (RFC 3161 Appendix A,
// ETSI EN 319 142-1 B-T level) added to a finished CMS: the signed part of
// the SignerInfo stays byte for byte as the card signed it; only the
// SignerInfo's unsignedAttrs [1] and the lengths around it change.
//
// Both functions read DER that this library wrote; anything else (indefinite
// lengths, several signers, trailing bytes) is refused with an empty result.

#include <optional>

#include "cms/ASN1Object.h"

namespace Norvik::veloris::cms {

// id-aa-signatureTimeStampToken (RFC 3161 Appendix A).
inline constexpr const char* kSignatureTimeStampTokenOid = "1.2.840.113549.1.9.16.2.14";

// The octets of the only SignerInfo's signature value.
std::optional<Bytes> signatureValueOf(const Bytes& contentInfoDer);

// The CMS with the token (a ContentInfo of SignedData, DER) as the only
// unsigned attribute of its SignerInfo; none when the CMS already has
// unsigned attributes or does not parse.
std::optional<Bytes> withSignatureTimestamp(const Bytes& contentInfoDer, const Bytes& tokenDer);

}  // namespace Norvik::veloris::cms
