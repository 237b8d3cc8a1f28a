#pragma once
// The DER element family (X.690 distinguished encoding), encode-only. Every
// element keeps its contents octets ready-made; a composite element does not
// hold its children as objects: adding a child appends the child's complete
// encoding to the parent's content. Only single-octet identifiers exist here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Norvik {

using Bytes = std::vector<std::uint8_t>;

class ASN1Object {
public:
    explicit ASN1Object(std::uint8_t identifier, Bytes content = {});
    virtual ~ASN1Object() = default;
    ASN1Object(const ASN1Object&) = default;
    ASN1Object& operator=(const ASN1Object&) = default;
    ASN1Object(ASN1Object&&) noexcept = default;
    ASN1Object& operator=(ASN1Object&&) noexcept = default;

    // Identifier octet, definite length octets, content.
    Bytes encode() const;

    // Appends the child's encoding; later changes to the child are not seen.
    void add(const ASN1Object& child);

    Bytes content() const { return content_; }
    std::size_t contentSize() const { return content_.size(); }
    void setContent(Bytes content) { content_ = std::move(content); }

    // Replaces the identifier octet (e.g. SET 0x31 to the implicit [0] 0xA0);
    // the content stays.
    void retag(std::uint8_t identifier);

    // Reads one element from exactly these octets. The content is everything
    // after the header up to the end of the input: callers pass one complete
    // element. Input shorter than its header, an element whose tag needs
    // more than one identifier octet, a length of more than four octets and
    // the indefinite form yield a NULL element (05 00). The header is read by
    // cms/DerReader.h, the reader of everything else.
    static ASN1Object fromDer(const Bytes& der);
    static ASN1Object fromDer(const std::uint8_t* data, std::size_t size);

    std::uint8_t identifier() const { return identifier_; }
    int tagClass() const { return tagClass_; }        // 0 universal .. 3 private
    int constructed() const { return constructed_; }  // 1 when constructed
    int tagNumber() const { return tagNumber_; }       // 0 .. 30

private:
    int tagClass_ = 0;
    int constructed_ = 0;
    int tagNumber_ = 0;
    Bytes content_;
    std::uint8_t identifier_ = 0;
};

// The definite-length octets for a content of this size (X.690 8.1.3).
Bytes encodeLength(std::size_t length);

}  // namespace Norvik
