/*
 * Wraps one OpenSSL X509 in a value holder: every reader replaces the held certificate and leaves
 * the holder empty when it fails, and every accessor returns an empty result when nothing is held.
 * Parsing goes through readDer, which refuses null, empty or oversized input before calling
 * d2i_X509. Copying goes through duplicate, so each copy owns a separate X509. The name accessors
 * share four helpers that work on an X509_NAME and cap text at kMaxNameText. Calls that can fail
 * clear the OpenSSL error queue, so a failure here leaves no entries behind for later OpenSSL
 * callers.
 */
#include "token/slCertificate.h"

#include <climits>
#include <cstdio>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "infra/Base64.h"

namespace Norvik {

namespace {

// firstEntryText keeps at most this many octets, and oneLine's buffer holds this many characters
// plus the terminating zero.
constexpr std::size_t kMaxNameText = 1023;

openssl::X509Ptr readDer(const std::uint8_t* data, std::size_t size) {
    // d2i_X509 takes a long length, so a size above LONG_MAX is refused rather than wrapped by the
    // cast.
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(LONG_MAX)) {
        return {};
    }
    // d2i_X509 advances the cursor it is given, so it gets a copy and data is left untouched; the
    // length stops the read at size octets.
    const unsigned char* cursor = data;
    openssl::X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(size)));
    // The queue is cleared whether or not parsing succeeded; a failure shows only as a null
    // result.
    ERR_clear_error();
    return certificate;
}

openssl::X509Ptr duplicate(const X509* certificate) {
    if (certificate == nullptr) {
        return {};
    }
    // X509_dup encodes and re-reads, so the copy shares nothing with the original.
    return openssl::X509Ptr(X509_dup(const_cast<X509*>(certificate)));
}

// Starting the search at -1 finds the first entry of the NID, so a subject with two CN entries
// yields only the first.
std::string firstEntryText(const X509_NAME* name, int nid) {
    if (name == nullptr) {
        return {};
    }
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) {
        return {};
    }
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    if (value == nullptr) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(value));
    std::size_t length = static_cast<std::size_t>(ASN1_STRING_length(value));
    if (bytes == nullptr) {
        return {};
    }
    // A 2000-octet value keeps its first 1023 octets.
    std::string text(bytes, length < kMaxNameText ? length : kMaxNameText);
    // The text is shown and logged as a C text: it ends at an embedded zero.
    if (const auto zero = text.find('\0'); zero != std::string::npos) {
        text.resize(zero);
    }
    return text;
}

std::string oneLine(const X509_NAME* name) {
    if (name == nullptr) {
        return {};
    }
    // Zero-initialised so the text is terminated; X509_NAME_oneline writes at most sizeof buffer
    // including the terminator, so a longer name is cut at 1023 characters.
    char buffer[kMaxNameText + 1] = {};
    if (X509_NAME_oneline(name, buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

std::string nameHash(const X509_NAME* name) {
    if (name == nullptr) {
        return {};
    }
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (!ok) {
        ERR_clear_error();
        return {};
    }
    char text[32] = {};
    // %08lx zero-pads to eight digits: a hash of 0x1a2b3c becomes "001a2b3c".
    std::snprintf(text, sizeof text, "%08lx", hash);
    return text;
}

std::vector<std::uint8_t> nameDer(const X509_NAME* name) {
    if (name == nullptr) {
        return {};
    }
    // With out null, i2d_X509_NAME allocates the buffer itself; it is copied into the vector and
    // then released with OPENSSL_free.
    unsigned char* out = nullptr;
    const int length = i2d_X509_NAME(name, &out);
    if (length <= 0 || out == nullptr) {
        return {};
    }
    std::vector<std::uint8_t> der(out, out + length);
    OPENSSL_free(out);
    return der;
}

}  // namespace

slCertificate::slCertificate(openssl::X509Ptr certificate) : certificate_(std::move(certificate)) {}

// An empty other gives an empty copy; so does a failing X509_dup.
slCertificate::slCertificate(const slCertificate& other) : certificate_(duplicate(other.certificate_.get())) {}

slCertificate& slCertificate::operator=(const slCertificate& other) {
    // Assigning a holder to itself keeps its certificate without re-encoding it.
    if (this != &other) {
        certificate_ = duplicate(other.certificate_.get());
    }
    return *this;
}

bool slCertificate::fromPem(const std::string& text) {
    // Cleared first so every failing return below leaves the holder empty.
    certificate_.reset();
    // BIO_new_mem_buf takes an int length, hence the INT_MAX limit; empty text is refused before
    // either reader is tried.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    openssl::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (bio) {
        // The _AUX reader accepts both CERTIFICATE and TRUSTED CERTIFICATE blocks.
        certificate_.reset(PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
        ERR_clear_error();
        if (certificate_) {
            return true;
        }
    }
    // Fallback for bare base64 without PEM lines; if decoding yields no octets, readDer refuses
    // them and the holder stays empty.
    const std::vector<std::uint8_t> der = decodeBase64(text);
    return fromDer(der);
}

bool slCertificate::fromDer(const std::uint8_t* data, std::size_t size) {
    certificate_ = readDer(data, size);
    return static_cast<bool>(certificate_);
}

std::vector<std::uint8_t> slCertificate::der() const {
    if (!certificate_) {
        return {};
    }
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate_.get(), &out);
    if (length <= 0 || out == nullptr) {
        ERR_clear_error();
        return {};
    }
    std::vector<std::uint8_t> der(out, out + length);
    OPENSSL_free(out);
    return der;
}

std::string slCertificate::commonName() const {
    return certificate_ ? firstEntryText(X509_get_subject_name(certificate_.get()), NID_commonName) : std::string();
}

std::string slCertificate::subjectSerialNumber() const {
    return certificate_ ? firstEntryText(X509_get_subject_name(certificate_.get()), NID_serialNumber)
                        : std::string();
}

std::string slCertificate::serialHex() const {
    if (!certificate_) {
        return {};
    }
    // Going through a BIGNUM gives BN_bn2hex's form: serial 4096 becomes "0x1000".
    openssl::BignumPtr number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate_.get()), nullptr));
    if (!number) {
        ERR_clear_error();
        return {};
    }
    openssl::OpenSslText hex(BN_bn2hex(number.get()));
    if (!hex) {
        ERR_clear_error();
        return {};
    }
    return std::string("0x") + hex.get();
}

std::vector<std::uint8_t> slCertificate::serialMagnitude() const {
    if (!certificate_) {
        return {};
    }
    // OpenSSL keeps the magnitude of an INTEGER, without sign octet, as its data.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate_.get());
    const unsigned char* data = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    if (data == nullptr || length <= 0) {
        return {};
    }
    // A serial encoded as 02 02 00 80 yields the single octet 0x80.
    return std::vector<std::uint8_t>(data, data + length);
}

std::string slCertificate::issuerOneLine() const {
    return certificate_ ? oneLine(X509_get_issuer_name(certificate_.get())) : std::string();
}

std::string slCertificate::subjectOneLine() const {
    return certificate_ ? oneLine(X509_get_subject_name(certificate_.get())) : std::string();
}

std::string slCertificate::subjectHash() const {
    return certificate_ ? nameHash(X509_get_subject_name(certificate_.get())) : std::string();
}

std::string slCertificate::issuerHash() const {
    return certificate_ ? nameHash(X509_get_issuer_name(certificate_.get())) : std::string();
}

std::vector<std::uint8_t> slCertificate::issuerNameDer() const {
    return certificate_ ? nameDer(X509_get_issuer_name(certificate_.get())) : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> slCertificate::subjectNameDer() const {
    return certificate_ ? nameDer(X509_get_subject_name(certificate_.get())) : std::vector<std::uint8_t>();
}

}  // namespace Norvik
