#pragma once
// The element classes of the DER family. Each differs from ASN1Object only in
// its identifier octet and its constructors.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "cms/ASN1Object.h"

namespace Norvik {

class ASN1Sequence : public ASN1Object {
public:
    ASN1Sequence() : ASN1Object(0x30) {}
};

// Members stay in the order they were added; the SET OF sorting rule of DER is
// deliberately not applied, callers add in the order the output must have.
class ASN1Set : public ASN1Object {
public:
    ASN1Set() : ASN1Object(0x31) {}
};

class ASN1Integer : public ASN1Object {
public:
    // Minimal two's complement of the value.
    explicit ASN1Integer(std::int32_t value);
    // An unsigned big-endian magnitude of any length (serial numbers, ECDSA r
    // and s): leading zero octets dropped, 00 put in front of a set top bit.
    explicit ASN1Integer(const Bytes& magnitude);
};

class ASN1OctetString : public ASN1Object {
public:
    explicit ASN1OctetString(Bytes octets) : ASN1Object(0x04, std::move(octets)) {}
};

class ASN1Null : public ASN1Object {
public:
    ASN1Null() : ASN1Object(0x05) {}
};

class ASN1ObjectIdentifier : public ASN1Object {
public:
    // A dotted decimal text such as "1.2.840.113549.1.7.2"; a malformed text
    // gives an identifier with empty content (06 00).
    explicit ASN1ObjectIdentifier(std::string_view dotted);

    // The arcs of a dotted text; empty when the text breaks the rules.
    static std::vector<std::uint32_t> parseArcs(std::string_view dotted);
    // The contents octets of these arcs; empty when they cannot be encoded.
    static Bytes encodeArcs(const std::vector<std::uint32_t>& arcs);
};

class ASN1UTF8String : public ASN1Object {
public:
    // Each 16-bit code unit becomes one, two or three UTF-8 octets.
    explicit ASN1UTF8String(std::u16string_view text);
};

class ASN1UtcTime : public ASN1Object {
public:
    // The time of construction, as YYMMDDhhmmssZ in UTC.
    ASN1UtcTime();
    explicit ASN1UtcTime(std::time_t instant);
};

// EXPLICIT context tag (X.680 31.2.7): the content is the wrapped element's
// complete encoding. Tag numbers 0 ([0], 0xA0) and 4 ([4], 0xA4) are used.
class ASN1ExplicitTag : public ASN1Object {
public:
    explicit ASN1ExplicitTag(const ASN1Object& element, std::uint8_t tagNumber = 0);
};

}  // namespace Norvik
