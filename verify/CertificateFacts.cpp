/*
 * Gathers what a report shows of a parsed X509 certificate into a CertificateFacts record: subject
 * and issuer in RFC 2253 text, the serial in hex, the validity instants, the key and signature
 * algorithms, key usage and extended key usage names, the two ETSI QC statements, the CA and
 * self-signed flags, and a SHA-256 fingerprint. Helpers in the anonymous namespace each read one
 * of these through OpenSSL, and certificateFacts calls them in turn. The qcStatements extension is
 * walked with the cms DER reader functions rather than an OpenSSL parser. The OpenSSL error queue
 * is cleared after a key is described and again after the whole certificate, so lookups that
 * failed leave no errors behind. summaryOf copies four of the fields into the short signer
 * summary.
 */
#include "verify/CertificateFacts.h"

#include <array>
#include <cstdio>
#include <span>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "cms/DerReader.h"
#include "infra/OpenSslHandles.h"
#include "verify/Time.h"

namespace Norvik::veloris::verify {

namespace {

using cms::DerElement;
using cms::readDerChildren;
using cms::readDerElement;
using ExtendedKeyUsagePtr = std::unique_ptr<EXTENDED_KEY_USAGE, openssl::Deleter<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;

// Converts any ASN.1 string type to UTF-8. A null value or a failed conversion (a negative length)
// gives an empty string; otherwise the OpenSSL buffer is copied into the result and then freed.
std::string utf8(const ASN1_STRING* value) {
    unsigned char* text = nullptr;
    const int length = value != nullptr ? ASN1_STRING_to_UTF8(&text, value) : -1;
    if (length < 0) return {};
    std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return out;
}

// Only the first commonName entry is used, because the search starts after index -1; a name
// without one gives an empty string.
std::string commonNameOf(const X509_NAME* name) {
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0) return {};
    return utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

// The serial goes through a BIGNUM so that serials of any length print; BN_bn2hex gives uppercase
// hex, so serial 4096 becomes "0x1000". A failed conversion gives an empty string.
std::string serialText(X509* certificate) {
    openssl::BignumPtr number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    openssl::OpenSslText hex(number ? BN_bn2hex(number.get()) : nullptr);
    return hex ? std::string("0x") + hex.get() : std::string();
}

std::vector<std::string> keyUsageNames(X509* certificate) {
    // Without a keyUsage extension the list is empty; X509_get_key_usage is read only when
    // EXFLAG_KUSAGE says the extension is there.
    if ((X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) == 0) return {};
    const std::uint32_t bits = X509_get_key_usage(certificate);
    struct Bit {
        std::uint32_t mask;
        const char* name;
    };
    // RFC 5280 4.2.1.3, in the order of its KeyUsage bits.
    static constexpr std::array<Bit, 9> names{{{KU_DIGITAL_SIGNATURE, "digitalSignature"},
                                               {KU_NON_REPUDIATION, "nonRepudiation"},
                                               {KU_KEY_ENCIPHERMENT, "keyEncipherment"},
                                               {KU_DATA_ENCIPHERMENT, "dataEncipherment"},
                                               {KU_KEY_AGREEMENT, "keyAgreement"},
                                               {KU_KEY_CERT_SIGN, "keyCertSign"},
                                               {KU_CRL_SIGN, "cRLSign"},
                                               {KU_ENCIPHER_ONLY, "encipherOnly"},
                                               {KU_DECIPHER_ONLY, "decipherOnly"}}};
    // Names come out in the table's order, whatever the certificate's bits; for example, bits for
    // nonRepudiation and digitalSignature give ["digitalSignature", "nonRepudiation"].
    std::vector<std::string> out;
    for (const Bit& bit : names)
        if (bits & bit.mask) out.emplace_back(bit.name);
    return out;
}

// Known purposes get their RFC 5280 short names; any other purpose falls back to its dotted OID
// text.
std::string purposeName(const ASN1_OBJECT* purpose) {
    switch (OBJ_obj2nid(purpose)) {
    case NID_server_auth: return "serverAuth";
    case NID_client_auth: return "clientAuth";
    case NID_code_sign: return "codeSigning";
    case NID_email_protect: return "emailProtection";
    case NID_time_stamp: return "timeStamping";
    case NID_OCSP_sign: return "OCSPSigning";
    case NID_anyExtendedKeyUsage: return "anyExtendedKeyUsage";
    default: break;
    }
    // With no_name set to 1, OBJ_obj2txt writes the numeric form, cut to fit the 128-byte buffer
    // with its terminator.
    std::array<char, 128> dotted{};
    OBJ_obj2txt(dotted.data(), static_cast<int>(dotted.size()), purpose, 1);
    return dotted.data();
}

std::vector<std::string> extendedKeyUsageNames(X509* certificate) {
    // A missing extension gives a null pointer, which the loop condition turns into an empty list;
    // the handle frees the decoded stack.
    ExtendedKeyUsagePtr usages(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, nullptr, nullptr)));
    std::vector<std::string> out;
    for (int i = 0; usages && i < sk_ASN1_OBJECT_num(usages.get()); ++i)
        out.push_back(purposeName(sk_ASN1_OBJECT_value(usages.get(), i)));
    return out;
}

// Which of the two ETSI statements the certificate carries; both stay false when the extension is
// absent or its DER cannot be read.
struct QcStatements {
    bool compliance = false;
    bool sscd = false;
};

// QCStatements ::= SEQUENCE OF QCStatement; QCStatement ::= SEQUENCE
// { statementId OID, statementInfo ANY OPTIONAL } (RFC 3739 3.2.6); the
// ETSI statements are id-etsi-qcs-QcCompliance 0.4.0.1862.1.1 and
// id-etsi-qcs-QcSSCD 0.4.0.1862.1.4 (ETSI EN 319 412-5 4.2).
QcStatements qcStatements(X509* certificate) {
    QcStatements out;
    const int at = X509_get_ext_by_NID(certificate, NID_qcStatements, -1);
    if (at < 0) return out;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(certificate, at));
    const std::span<const std::uint8_t> der(ASN1_STRING_get0_data(data),
                                            static_cast<std::size_t>(ASN1_STRING_length(data)));
    // The extension value must be one SEQUENCE whose children fill it exactly; anything else
    // leaves both flags false.
    const std::optional<DerElement> list = readDerElement(der);
    const auto statements = list && list->tag == 0x30 ? readDerChildren(list->content) : std::nullopt;
    if (!statements) return out;
    // These are the contents octets of the two statement OIDs, without tag or length, so they are
    // compared with an OID element's content.
    static constexpr std::array<std::uint8_t, 6> compliance{0x04, 0x00, 0x8E, 0x46, 0x01, 0x01};
    static constexpr std::array<std::uint8_t, 6> sscd{0x04, 0x00, 0x8E, 0x46, 0x01, 0x04};
    for (const DerElement& statement : *statements) {
        const auto parts = statement.tag == 0x30 ? readDerChildren(statement.content) : std::nullopt;
        // A statement that is not a SEQUENCE, or that does not start with an OID, is skipped; the
        // rest of the list is still read.
        if (!parts || parts->empty() || parts->front().tag != 0x06) continue;
        const std::span<const std::uint8_t> id = parts->front().content;
        // Both checks run for every statement, so a repeated statement only sets its flag again.
        if (std::ranges::equal(id, compliance)) out.compliance = true;
        if (std::ranges::equal(id, sscd)) out.sscd = true;
    }
    return out;
}

// The SHA-256 digest as uppercase hex with no separators: two characters per byte, 64 in all. A
// failed digest gives an empty string.
std::string fingerprint(X509* certificate) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest.data(), &length) != 1) return {};
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // Three bytes: two hex digits and the terminator that snprintf writes.
        std::array<char, 3> pair{};
        std::snprintf(pair.data(), pair.size(), "%02X", digest[i]);
        out += pair.data();
    }
    return out;
}

}  // namespace

// Prints through a memory BIO with the RFC 2253 flags minus ASN1_STRFLGS_ESC_MSB, so bytes above
// 0x7F are not escaped and UTF-8 text passes through. A null name, a BIO that cannot be made, or a
// failed print gives an empty string.
std::string nameText(const X509_NAME* name) {
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr ||
        X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    // The memory BIO's data has no terminator, so it is copied by the length returned; the buffer
    // is freed together with the BIO.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Only RSA and DSA append their size; for example, RSA with 2048 bits gives "RSA 2048". For EC
// keys describeKey already puts the curve into the algorithm text.
std::string KeyDescription::text() const {
    if (algorithm == "RSA" || algorithm == "DSA") return algorithm + " " + std::to_string(bits);
    return algorithm;
}

KeyDescription describeKey(EVP_PKEY* key) {
    KeyDescription out;
    if (key == nullptr) return out;
    // bits is filled for every key type, even where text() does not show it.
    out.bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    // RSA-PSS keys are reported as plain RSA.
    case EVP_PKEY_RSA_PSS: out.algorithm = "RSA"; break;
    case EVP_PKEY_DSA: out.algorithm = "DSA"; break;
    case EVP_PKEY_ED25519: out.algorithm = "Ed25519"; break;
    case EVP_PKEY_ED448: out.algorithm = "Ed448"; break;
    case EVP_PKEY_EC: {
        std::array<char, 64> group{};
        std::size_t length = 0;
        out.algorithm = "EC";
        // When the group name can be read, a curve with a NIST name is shown by it (prime256v1
        // gives "EC P-256"); otherwise the group name itself is appended. If the name cannot be
        // read, the text stays "EC".
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(), &length) == 1) {
            const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group.data()));
            out.algorithm += std::string(" ") + (nist != nullptr ? nist : group.data());
        }
        break;
    }
    // Any other key type is named by OpenSSL's short name for its type.
    default: out.algorithm = OBJ_nid2sn(EVP_PKEY_get_base_id(key)); break;
    }
    // Clears errors that a failed group-name lookup may have queued.
    ERR_clear_error();
    return out;
}

CertificateFacts certificateFacts(X509* certificate) {
    CertificateFacts facts;
    if (certificate == nullptr) return facts;
    facts.commonName = commonNameOf(X509_get_subject_name(certificate));
    facts.subject = nameText(X509_get_subject_name(certificate));
    facts.issuer = nameText(X509_get_issuer_name(certificate));
    facts.serial = serialText(certificate);
    // A time that cannot be read becomes the instant 0.
    facts.notBefore = instantOf(X509_get0_notBefore(certificate)).value_or(0);
    facts.notAfter = instantOf(X509_get0_notAfter(certificate)).value_or(0);
    const KeyDescription key = describeKey(X509_get0_pubkey(certificate));
    facts.keyAlgorithm = key.algorithm;
    facts.keyBits = key.bits;
    const int signatureNid = X509_get_signature_nid(certificate);
    // The long name of the signature algorithm; an unknown algorithm gives an empty string.
    facts.signatureAlgorithm = signatureNid != NID_undef ? OBJ_nid2ln(signatureNid) : "";
    facts.keyUsage = keyUsageNames(certificate);
    // Uses the same guard as keyUsageNames, so nonRepudiation is true only when the extension is
    // present and has that bit set.
    facts.nonRepudiation = (X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) != 0 &&
                           (X509_get_key_usage(certificate) & KU_NON_REPUDIATION) != 0;
    facts.extendedKeyUsage = extendedKeyUsageNames(certificate);
    const QcStatements qc = qcStatements(certificate);
    facts.qcCompliance = qc.compliance;
    facts.qcSscd = qc.sscd;
    // Any positive result of X509_check_ca is taken as a CA certificate.
    facts.certificateAuthority = X509_check_ca(certificate) > 0;
    // The argument 1 makes OpenSSL also check the certificate's signature with its own key, not
    // only that the issuer and subject match.
    facts.selfSigned = X509_self_signed(certificate, 1) == 1;
    facts.sha256Fingerprint = fingerprint(certificate);
    ERR_clear_error();
    return facts;
}

// Copies the common name, subject, issuer and serial, in that order.
SignerSummary summaryOf(const CertificateFacts& facts) {
    return SignerSummary{facts.commonName, facts.subject, facts.issuer, facts.serial};
}

}  // namespace Norvik::veloris::verify
