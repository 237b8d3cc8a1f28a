#include "cms/SignatureTimestamp.h"

#include <cstddef>
#include <span>

#include "cms/ASN1Elements.h"
#include "cms/DerReader.h"

namespace Norvik::veloris::cms {

namespace {

// One DER element inside a bounded span: its identifier, where its content
// starts and how long it is. Only the definite forms DER allows: the
// lengths around the SignerInfo are rewritten, which an indefinite form
// would not survive.
struct Element {
    std::uint8_t tag = 0;
    std::size_t header = 0;  // identifier and length octets
    std::size_t length = 0;  // content octets
    std::size_t size() const { return header + length; }
};

std::optional<Element> elementAt(std::span<const std::uint8_t> bytes) {
    const std::optional<DerElement> element = readDerElement(bytes, Encoding::Der);
    if (!element) return std::nullopt;
    return Element{element->tag, element->headerSize(), element->content.size()};
}

Bytes wrap(std::uint8_t tag, std::span<const std::uint8_t> content) {
    Bytes out{tag};
    const Bytes length = encodeLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Where the SignerInfo sits: the nested elements from the ContentInfo down,
// each with its offset in the whole CMS, so that the lengths can be
// rewritten from the inside out.
struct SignerInfoPath {
    std::size_t contentInfo = 0, explicitContent = 0, signedData = 0, signerInfos = 0, signerInfo = 0;
    Element contentInfoElement, explicitElement, signedDataElement, signerInfosElement, signerInfoElement;
    std::size_t signatureValue = 0;  // offset of the OCTET STRING element
    Element signatureValueElement;
    bool hasUnsignedAttributes = false;
};

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kExplicit0 = 0xA0;
constexpr std::uint8_t kImplicit1 = 0xA1;

std::optional<SignerInfoPath> locate(const Bytes& der) {
    const std::span<const std::uint8_t> all(der);
    SignerInfoPath path;
    // ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
    auto contentInfo = elementAt(all);
    if (!contentInfo || contentInfo->tag != kSequence || contentInfo->size() != all.size()) return std::nullopt;
    path.contentInfoElement = *contentInfo;
    std::size_t at = contentInfo->header;
    auto type = elementAt(all.subspan(at, contentInfo->length));
    if (!type || type->tag != 0x06) return std::nullopt;
    at += type->size();
    auto explicitContent = elementAt(all.subspan(at, all.size() - at));
    if (!explicitContent || explicitContent->tag != kExplicit0 || at + explicitContent->size() != all.size())
        return std::nullopt;
    path.explicitContent = at;
    path.explicitElement = *explicitContent;
    at += explicitContent->header;
    auto signedData = elementAt(all.subspan(at, explicitContent->length));
    if (!signedData || signedData->tag != kSequence || signedData->size() != explicitContent->length)
        return std::nullopt;
    path.signedData = at;
    path.signedDataElement = *signedData;
    // SignedData: version, digestAlgorithms, encapContentInfo, [0] certificates,
    // [1] crls, signerInfos — the SET of signer infos is its last element.
    const std::size_t end = at + signedData->size();
    at += signedData->header;
    std::optional<Element> last;
    std::size_t lastAt = 0;
    while (at < end) {
        auto element = elementAt(all.subspan(at, end - at));
        if (!element) return std::nullopt;
        last = element;
        lastAt = at;
        at += element->size();
    }
    if (!last || last->tag != kSet) return std::nullopt;
    path.signerInfos = lastAt;
    path.signerInfosElement = *last;
    auto signerInfo = elementAt(all.subspan(lastAt + last->header, last->length));
    if (!signerInfo || signerInfo->tag != kSequence || signerInfo->size() != last->length) return std::nullopt;
    path.signerInfo = lastAt + last->header;
    path.signerInfoElement = *signerInfo;
    // SignerInfo: version, sid, digestAlgorithm, [0] signedAttrs,
    // signatureAlgorithm, signature OCTET STRING, [1] unsignedAttrs.
    const std::size_t signerEnd = path.signerInfo + signerInfo->size();
    at = path.signerInfo + signerInfo->header;
    std::size_t index = 0;
    bool signatureSeen = false;
    while (at < signerEnd) {
        auto element = elementAt(all.subspan(at, signerEnd - at));
        if (!element) return std::nullopt;
        if (signatureSeen) {
            if (element->tag != kImplicit1 || at + element->size() != signerEnd) return std::nullopt;
            path.hasUnsignedAttributes = true;
        } else if (index >= 4 && element->tag == kOctetString) {
            path.signatureValue = at;
            path.signatureValueElement = *element;
            signatureSeen = true;
        }
        ++index;
        at += element->size();
    }
    if (!signatureSeen) return std::nullopt;
    return path;
}

}  // namespace

std::optional<Bytes> signatureValueOf(const Bytes& contentInfoDer) {
    const std::optional<SignerInfoPath> path = locate(contentInfoDer);
    if (!path) return std::nullopt;
    const auto start = contentInfoDer.begin() + static_cast<std::ptrdiff_t>(path->signatureValue +
                                                                             path->signatureValueElement.header);
    return Bytes(start, start + static_cast<std::ptrdiff_t>(path->signatureValueElement.length));
}

std::optional<Bytes> withSignatureTimestamp(const Bytes& contentInfoDer, const Bytes& tokenDer) {
    const std::optional<SignerInfoPath> path = locate(contentInfoDer);
    if (!path || path->hasUnsignedAttributes || tokenDer.empty()) return std::nullopt;
    const std::span<const std::uint8_t> all(contentInfoDer);

    // Attribute ::= SEQUENCE { attrType OID, attrValues SET OF AttributeValue }
    // (RFC 5652 5.3); the value is the token, a ContentInfo, as it came.
    Bytes attribute = ASN1ObjectIdentifier(kSignatureTimeStampTokenOid).encode();
    const Bytes values = wrap(kSet, tokenDer);
    attribute.insert(attribute.end(), values.begin(), values.end());
    const Bytes unsignedAttributes = wrap(kImplicit1, wrap(kSequence, attribute));

    // From the inside out: each enclosing element keeps its own bytes before
    // and after the changed child and gets its new length.
    const auto contentOf = [&](std::size_t offset, const Element& element) {
        return all.subspan(offset + element.header, element.length);
    };
    Bytes signerInfo(contentOf(path->signerInfo, path->signerInfoElement).begin(),
                     contentOf(path->signerInfo, path->signerInfoElement).end());
    signerInfo.insert(signerInfo.end(), unsignedAttributes.begin(), unsignedAttributes.end());
    const Bytes signerInfos = wrap(kSet, wrap(kSequence, signerInfo));

    const std::size_t signedDataContent = path->signedData + path->signedDataElement.header;
    Bytes signedData(all.begin() + static_cast<std::ptrdiff_t>(signedDataContent),
                     all.begin() + static_cast<std::ptrdiff_t>(path->signerInfos));
    signedData.insert(signedData.end(), signerInfos.begin(), signerInfos.end());
    const Bytes explicitContent = wrap(kExplicit0, wrap(kSequence, signedData));

    const std::size_t contentInfoContent = path->contentInfoElement.header;
    Bytes contentInfo(all.begin() + static_cast<std::ptrdiff_t>(contentInfoContent),
                      all.begin() + static_cast<std::ptrdiff_t>(path->explicitContent));
    contentInfo.insert(contentInfo.end(), explicitContent.begin(), explicitContent.end());
    return wrap(kSequence, contentInfo);
}

}  // namespace Norvik::veloris::cms
