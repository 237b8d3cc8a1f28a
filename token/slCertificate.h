#pragma once
// Value holder of one X.509 certificate: the unit in which certificates travel
// between the card access, the trusted store and the CMS classes. A holder may
// be empty; every accessor of an empty holder returns an empty result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "infra/OpenSslHandles.h"

namespace Norvik {

class slCertificate {
public:
    slCertificate() = default;
    // Takes ownership of an already parsed certificate (may be null).
    explicit slCertificate(openssl::X509Ptr certificate);

    // Copying duplicates the certificate; the copies are independent.
    slCertificate(const slCertificate& other);
    slCertificate& operator=(const slCertificate& other);
    slCertificate(slCertificate&&) noexcept = default;
    slCertificate& operator=(slCertificate&&) noexcept = default;
    ~slCertificate() = default;

    // Reads the text as a PEM certificate (CERTIFICATE or TRUSTED CERTIFICATE);
    // failing that, decodes it as base64 and reads the result as DER. Replaces
    // the held certificate; after a failure the holder is empty.
    bool fromPem(const std::string& text);

    // Reads one DER certificate from exactly these octets (never beyond them);
    // octets after the certificate, such as trust data, are ignored. Replaces
    // the held certificate; after a failure the holder is empty.
    bool fromDer(const std::uint8_t* data, std::size_t size);
    bool fromDer(const std::vector<std::uint8_t>& der) { return fromDer(der.data(), der.size()); }

    bool empty() const { return !certificate_; }

    std::vector<std::uint8_t> der() const;

    // First commonName (2.5.4.3) / serialNumber (2.5.4.5) of the subject, the
    // octets as stored in the certificate, at most 1023 of them.
    std::string commonName() const;
    std::string subjectSerialNumber() const;

    // "0x" and the serial number in upper-case hexadecimal (BN_bn2hex form).
    std::string serialHex() const;
    // The serial number as unsigned big-endian octets.
    std::vector<std::uint8_t> serialMagnitude() const;

    // Issuer name in the slash-separated one-line form, at most 1023 characters.
    std::string issuerOneLine() const;
    std::string subjectOneLine() const;

    // OpenSSL name hashes as eight lower-case hexadecimal digits.
    std::string subjectHash() const;
    std::string issuerHash() const;

    // The names' DER exactly as encoded in the certificate.
    std::vector<std::uint8_t> issuerNameDer() const;
    std::vector<std::uint8_t> subjectNameDer() const;

    // The certificate itself, owned by this holder; null when empty.
    X509* native() const { return certificate_.get(); }

private:
    openssl::X509Ptr certificate_;
};

}  // namespace Norvik
