#pragma once
// A finished signature: the DER of one CMS ContentInfo, rendered as octets,
// base64 or hexadecimal text. Empty octets mean that no signature was made;
// emptySignature() is that failure value, and callers compare results with it.

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik::veloris::cms {

class Signature {
public:
    Signature() = default;
    explicit Signature(std::vector<std::uint8_t> octets) : octets_(std::move(octets)) {}
    virtual ~Signature() = default;
    Signature(const Signature&) = default;
    Signature& operator=(const Signature&) = default;
    Signature(Signature&&) noexcept = default;
    Signature& operator=(Signature&&) noexcept = default;

    // Standard alphabet with "=" padding, CR LF after every 76 characters
    // (not after the last); no trailing blanks, tabs or zero characters.
    virtual std::string toBase64() const;
    virtual std::vector<std::uint8_t> bytes() const { return octets_; }
    // Upper-case, two digits per octet, no separators.
    virtual std::string toHex() const;

    bool empty() const { return octets_.empty(); }
    std::size_t size() const { return octets_.size(); }

    friend bool operator==(const Signature& a, const Signature& b) { return a.octets_ == b.octets_; }

protected:
    std::vector<std::uint8_t> octets_;
};

// The process-wide failure value: a signature without octets.
const Signature& emptySignature();

}  // namespace Norvik::veloris::cms
