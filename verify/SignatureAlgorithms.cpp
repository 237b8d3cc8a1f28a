/*
 * Maps CMS digest and signature algorithm identifiers to fixed table rows and checks a signature
 * value against a public key with OpenSSL. A caller looks up the SignerInfo's identifiers with
 * findDigestAlgorithm and findSignatureAlgorithm, both of which compare the dotted OID text with
 * the tables, so only listed algorithms are ever accepted. verifySignatureValue first checks that
 * the key fits the row, then picks its path by the row's scheme. EdDSA is checked over the signed
 * attributes themselves, and RSA PKCS #1 without signed attributes by recovering the digest. Every
 * other scheme goes through EVP_PKEY_verify over a digest, with plain ECDSA values turned into DER
 * and RSASSA-PSS parameters applied first.
 */
#include "verify/SignatureAlgorithms.h"

#include <array>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include "infra/OpenSslHandles.h"

namespace Norvik::veloris::verify {

namespace {

// Dotted OIDs kept once, so the digest rows and the impliedDigest column of the signature rows
// hold the same text.
constexpr const char* kSha1 = "1.3.14.3.2.26";
constexpr const char* kSha224 = "2.16.840.1.101.3.4.2.4";
constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";
constexpr const char* kSha384 = "2.16.840.1.101.3.4.2.2";
constexpr const char* kSha512 = "2.16.840.1.101.3.4.2.3";
constexpr const char* kSha3_224 = "2.16.840.1.101.3.4.2.7";
constexpr const char* kSha3_256 = "2.16.840.1.101.3.4.2.8";
constexpr const char* kSha3_384 = "2.16.840.1.101.3.4.2.9";
constexpr const char* kSha3_512 = "2.16.840.1.101.3.4.2.10";
constexpr const char* kMd5 = "1.2.840.113549.2.5";
constexpr const char* kRipemd160 = "1.3.36.3.2.1";

// RFC 5754, RFC 8702, RFC 3279; MD5, SHA-1 and RIPEMD-160 are read for
// old documents and reported as weak.
constexpr std::array<DigestAlgorithm, 11> kDigests{{
    {kMd5, "MD5", EVP_md5, true},
    {kSha1, "SHA-1", EVP_sha1, true},
    {kSha224, "SHA-224", EVP_sha224, false},
    {kSha256, "SHA-256", EVP_sha256, false},
    {kSha384, "SHA-384", EVP_sha384, false},
    {kSha512, "SHA-512", EVP_sha512, false},
    {kSha3_224, "SHA3-224", EVP_sha3_224, false},
    {kSha3_256, "SHA3-256", EVP_sha3_256, false},
    {kSha3_384, "SHA3-384", EVP_sha3_384, false},
    {kSha3_512, "SHA3-512", EVP_sha3_512, false},
    {kRipemd160, "RIPEMD-160", EVP_ripemd160, true},
}};

using S = SignatureScheme;
// Report names shared by all rows of one family, so every hash variant of PKCS #1 or DER ECDSA
// shows the same name.
constexpr const char* kPkcs1 = "RSA PKCS#1 v1.5";
constexpr const char* kEcdsa = "ECDSA";
// BSI TR-03111 5.2.1: ecdsa-plain-signatures 0.4.0.127.0.7.1.1.4.1, the
// value r || s as German signature cards write it.
constexpr const char* kPlainEcdsa = "ECDSA (plain, BSI TR-03111)";

// Looked up by exact dotted OID; rows whose impliedDigest is nullptr name only the key algorithm
// and use the SignerInfo's digest, and keyType is what keyFits compares with the signer's key.
constexpr std::array<SignatureAlgorithm, 36> kSignatures{{
    // RFC 8017 A.2.4, RFC 4055, RFC 8702 (SHA-3)
    {"1.2.840.113549.1.1.1", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, nullptr},
    {"1.2.840.113549.1.1.4", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kMd5},
    {"1.2.840.113549.1.1.5", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha1},
    {"1.2.840.113549.1.1.14", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha224},
    {"1.2.840.113549.1.1.11", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha256},
    {"1.2.840.113549.1.1.12", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha384},
    {"1.2.840.113549.1.1.13", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha512},
    {"2.16.840.1.101.3.4.3.13", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha3_224},
    {"2.16.840.1.101.3.4.3.14", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha3_256},
    {"2.16.840.1.101.3.4.3.15", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha3_384},
    {"2.16.840.1.101.3.4.3.16", kPkcs1, S::RsaPkcs1, EVP_PKEY_RSA, kSha3_512},
    {"1.2.840.113549.1.1.10", "RSASSA-PSS", S::RsaPss, EVP_PKEY_RSA, nullptr},
    // RFC 5753 7.2, RFC 5758 3.2, RFC 8702
    {"1.2.840.10045.2.1", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, nullptr},
    {"1.2.840.10045.4.1", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha1},
    {"1.2.840.10045.4.3.1", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha224},
    {"1.2.840.10045.4.3.2", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha256},
    {"1.2.840.10045.4.3.3", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha384},
    {"1.2.840.10045.4.3.4", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha512},
    {"2.16.840.1.101.3.4.3.9", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha3_224},
    {"2.16.840.1.101.3.4.3.10", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha3_256},
    {"2.16.840.1.101.3.4.3.11", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha3_384},
    {"2.16.840.1.101.3.4.3.12", kEcdsa, S::EcdsaDer, EVP_PKEY_EC, kSha3_512},
    {"0.4.0.127.0.7.1.1.4.1.1", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha1},
    {"0.4.0.127.0.7.1.1.4.1.2", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha224},
    {"0.4.0.127.0.7.1.1.4.1.3", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha256},
    {"0.4.0.127.0.7.1.1.4.1.4", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha384},
    {"0.4.0.127.0.7.1.1.4.1.5", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha512},
    {"0.4.0.127.0.7.1.1.4.1.6", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kRipemd160},
    {"0.4.0.127.0.7.1.1.4.1.8", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha3_224},
    {"0.4.0.127.0.7.1.1.4.1.9", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha3_256},
    {"0.4.0.127.0.7.1.1.4.1.10", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha3_384},
    {"0.4.0.127.0.7.1.1.4.1.11", kPlainEcdsa, S::EcdsaPlain, EVP_PKEY_EC, kSha3_512},
    // RFC 3279 2.2.2, RFC 5758 3.1
    {"1.2.840.10040.4.1", "DSA", S::Dsa, EVP_PKEY_DSA, nullptr},
    {"1.2.840.10040.4.3", "DSA", S::Dsa, EVP_PKEY_DSA, kSha1},
    // RFC 8419
    {"1.3.101.112", "Ed25519", S::EdDsa, EVP_PKEY_ED25519, nullptr},
    {"1.3.101.113", "Ed448", S::EdDsa, EVP_PKEY_ED448, nullptr},
}};

using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, openssl::Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using RsaPssParamsPtr = std::unique_ptr<RSA_PSS_PARAMS, openssl::Deleter<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free>>;
using AlgorithmPtr = std::unique_ptr<X509_ALGOR, openssl::Deleter<X509_ALGOR, X509_ALGOR_free>>;

// An RSA row accepts a key of base type RSA or RSA-PSS; every other row needs the exact base type,
// so the Ed25519 row rejects an Ed448 key.
bool keyFits(const SignatureAlgorithm& algorithm, EVP_PKEY* key) {
    const int type = EVP_PKEY_get_base_id(key);
    if (algorithm.keyType == EVP_PKEY_RSA) return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
    return type == algorithm.keyType;
}

// r || s as the DER SEQUENCE OpenSSL verifies: both halves as long as the
// group order (BSI TR-03111 5.2.1).
std::optional<std::vector<std::uint8_t>> derFromPlain(EVP_PKEY* key, std::span<const std::uint8_t> value) {
    // For an EC key the bit count is the group order's, so half is its length in octets rounded
    // up: a 521-bit order gives 66, and the value must then be exactly 132 octets; any other
    // length, or a key reporting no bits, yields nullopt.
    const int bits = EVP_PKEY_get_bits(key);
    const std::size_t half = bits > 0 ? (static_cast<std::size_t>(bits) + 7) / 8 : 0;
    if (half == 0 || value.size() != 2 * half) return std::nullopt;
    EcdsaSigPtr signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(value.data(), static_cast<int>(half), nullptr);
    BIGNUM* s = BN_bin2bn(value.data() + half, static_cast<int>(half), nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so they are freed here on
    // every failure; BN_free ignores a null pointer.
    if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    // With a null output pointer i2d allocates the buffer itself, which is copied into the vector
    // and released with OPENSSL_free.
    unsigned char* encoded = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &encoded);
    if (length <= 0) return std::nullopt;
    std::vector<std::uint8_t> der(encoded, encoded + length);
    OPENSSL_free(encoded);
    return der;
}

// Hashes the whole message in one call into a buffer of the largest digest size, then shrinks it
// to the length OpenSSL reports, 32 octets for SHA-256; nullopt when hashing fails.
std::optional<std::vector<std::uint8_t>> digestOfMessage(const EVP_MD* md, std::span<const std::uint8_t> message) {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) != 1) return std::nullopt;
    out.resize(length);
    return out;
}

// An AlgorithmIdentifier's SEQUENCE parameter decoded by d2i.
template <typename T, T* (*Decode)(T**, const unsigned char**, long)>
T* decodedParameter(const X509_ALGOR* identifier) {
    // Returns nullptr when the parameter is absent or not a SEQUENCE; otherwise the caller owns
    // the decoded object, which the callers here hold in unique_ptr.
    const ASN1_OBJECT* oid = nullptr;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&oid, &type, &value, identifier);
    if (type != V_ASN1_SEQUENCE || value == nullptr) return nullptr;
    const auto* sequence = static_cast<const ASN1_STRING*>(value);
    // For a SEQUENCE parameter the string holds its full DER encoding, tag included, which is what
    // d2i reads.
    const unsigned char* at = ASN1_STRING_get0_data(sequence);
    return Decode(nullptr, &at, ASN1_STRING_length(sequence));
}

const EVP_MD* digestNamed(const X509_ALGOR* identifier) {
    if (identifier == nullptr) return EVP_sha1();  // RFC 4055 3.1: the default
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, identifier);
    // Only digests in kDigests are mapped, so an identifier OpenSSL knows but the table lacks
    // gives nullptr, which the callers treat as an unknown hash.
    const DigestAlgorithm* row = findDigestAlgorithm(oid);
    return row != nullptr ? row->md() : nullptr;
}

// RSASSA-PSS-params (RFC 4055 3.1): its hash must be the SignerInfo's
// digest; MGF1 with its own hash; the salt length (default 20).
std::optional<std::string> setPssParameters(EVP_PKEY_CTX* context, const X509_ALGOR* identifier, const EVP_MD* digest) {
    // Returns nullopt once the context is set up for PSS, else the text of the first problem met;
    // absent parameters fail here, since decodedParameter then gives nullptr.
    const RsaPssParamsPtr parameters(decodedParameter<RSA_PSS_PARAMS, d2i_RSA_PSS_PARAMS>(identifier));
    if (!parameters) return std::string("the RSASSA-PSS parameters cannot be read");
    const EVP_MD* hash = digestNamed(parameters->hashAlgorithm);
    // Compared by digest type, so the PSS hash must be the very digest the SignerInfo names; an
    // unlisted PSS hash is nullptr and fails too.
    if (hash == nullptr || EVP_MD_get_type(hash) != EVP_MD_get_type(digest))
        return std::string("the RSASSA-PSS hash differs from the signature's digest algorithm");
    // Without a maskGenAlgorithm, MGF1 with SHA-1 is the RFC 4055 default.
    const EVP_MD* maskHash = EVP_sha1();
    if (parameters->maskGenAlgorithm != nullptr) {
        const ASN1_OBJECT* mgf = nullptr;
        X509_ALGOR_get0(&mgf, nullptr, nullptr, parameters->maskGenAlgorithm);
        if (OBJ_obj2nid(mgf) != NID_mgf1) return std::string("the RSASSA-PSS mask generation is not MGF1");
        // MGF1's parameter is itself an AlgorithmIdentifier naming the mask hash; a missing one
        // gives nullptr and the unknown-hash problem, not the SHA-1 default.
        const AlgorithmPtr mgfHash(decodedParameter<X509_ALGOR, d2i_X509_ALGOR>(parameters->maskGenAlgorithm));
        maskHash = mgfHash ? digestNamed(mgfHash.get()) : nullptr;
        if (maskHash == nullptr) return std::string("the RSASSA-PSS mask generation hash is unknown");
    }
    // ASN1_INTEGER_get gives -1 for a value it cannot represent, which the range check below
    // rejects.
    long salt = 20;
    if (parameters->saltLength != nullptr) salt = ASN1_INTEGER_get(parameters->saltLength);
    if (parameters->trailerField != nullptr && ASN1_INTEGER_get(parameters->trailerField) != 1)
        return std::string("the RSASSA-PSS trailer field is not 1");
    // The salt is bounded to 0..1024 before the cast to int; PSS padding is set first because
    // OpenSSL accepts the MGF1 hash and salt length only on a context already using PSS padding.
    if (salt < 0 || salt > 1024 || EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context, digest) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(context, maskHash) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(context, static_cast<int>(salt)) != 1)
        return std::string("the RSASSA-PSS parameters cannot be used");
    return std::nullopt;
}

// PureEdDSA hashes internally, so it is verified with a null digest over the DER of the signed
// attributes in one DigestVerify call; without signed attributes valid stays unset and only
// problem is filled.
ValueCheck verifyEdDsa(EVP_PKEY* key, const SignedMessage& message, std::span<const std::uint8_t> value) {
    ValueCheck out;
    if (!message.signedAttributes) {
        out.problem = "an EdDSA signature without signed attributes is not supported";
        return out;
    }
    openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) {
        out.problem = "the EdDSA key cannot be used";
        return out;
    }
    out.valid = EVP_DigestVerify(context.get(), value.data(), value.size(), message.signedAttributes->data(),
                                 message.signedAttributes->size()) == 1;
    return out;
}

}  // namespace

// With no_name set to 1 OBJ_obj2txt writes the numeric form, never a short name, so the result
// compares with the tables' dotted strings; a null or unconvertible identifier gives an empty
// string.
std::string dottedOid(const ASN1_OBJECT* oid) {
    std::array<char, 128> text{};
    if (oid == nullptr || OBJ_obj2txt(text.data(), static_cast<int>(text.size()), oid, 1) <= 0) return {};
    return text.data();
}

// Linear search by exact text over the eleven rows; the returned pointer refers into the static
// table and stays valid for the whole run.
const DigestAlgorithm* findDigestAlgorithm(const std::string& dotted) {
    for (const DigestAlgorithm& row : kDigests)
        if (dotted == row.oid) return &row;
    return nullptr;
}

const DigestAlgorithm* findDigestAlgorithm(const ASN1_OBJECT* oid) { return findDigestAlgorithm(dottedOid(oid)); }

// An empty dotted form matches no row, so a null identifier gives nullptr.
const SignatureAlgorithm* findSignatureAlgorithm(const ASN1_OBJECT* oid) {
    const std::string dotted = dottedOid(oid);
    for (const SignatureAlgorithm& row : kSignatures)
        if (dotted == row.oid) return &row;
    return nullptr;
}

ValueCheck verifySignatureValue(const SignatureAlgorithm& algorithm, const X509_ALGOR* identifier,
                                const DigestAlgorithm& digest, EVP_PKEY* key, const SignedMessage& message,
                                std::span<const std::uint8_t> value) {
    // valid false means the value failed, or the key or the value cannot fit the algorithm; valid
    // unset means checking could not start. digestMatches is set only on the paths that can tell
    // whether the content digest agrees.
    ValueCheck out;
    if (key == nullptr || !keyFits(algorithm, key)) {
        out.valid = false;
        out.problem = std::string("the signer's key does not fit the signature algorithm ") + algorithm.name;
        return out;
    }
    if (algorithm.scheme == SignatureScheme::EdDsa) {
        out = verifyEdDsa(key, message, value);
        // OpenSSL leaves failure reasons on its thread's error queue; clearing them here keeps
        // them from being read as failures of later calls.
        ERR_clear_error();
        return out;
    }
    const EVP_MD* md = digest.md();
    // With signed attributes the value signs their digest under the SignerInfo's algorithm;
    // without them it signs the content digest the caller already computed.
    std::optional<std::vector<std::uint8_t>> hashed =
        message.signedAttributes ? digestOfMessage(md, *message.signedAttributes) : message.contentDigest;
    openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (!hashed || !context) {
        out.problem = "the signature value cannot be checked";
        return out;
    }
    // A copy, because plain ECDSA replaces it with the DER form below.
    std::vector<std::uint8_t> signature(value.begin(), value.end());
    if (algorithm.scheme == SignatureScheme::EcdsaPlain) {
        std::optional<std::vector<std::uint8_t>> der = derFromPlain(key, value);
        if (!der) {
            out.valid = false;
            out.problem = "the plain ECDSA value has " + std::to_string(value.size()) +
                          " octets, not twice the length of the curve's order";
            return out;
        }
        signature = std::move(*der);
    }
    if (algorithm.scheme == SignatureScheme::RsaPkcs1 && !message.signedAttributes) {
        // Without signed attributes an RSA PKCS #1 v1.5 signature gives its
        // digest back, which tells a changed document from a broken
        // signature.
        std::vector<std::uint8_t> recovered(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
        std::size_t length = recovered.size();
        // The buffer has the key's maximum output size; with PKCS #1 padding and the digest set,
        // recovery checks the DigestInfo and returns the bare digest, for example 32 octets for
        // SHA-256, which is then compared with the expected one.
        const bool ok = EVP_PKEY_verify_recover_init(context.get()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(context.get(), md) == 1 &&
                        EVP_PKEY_verify_recover(context.get(), recovered.data(), &length, signature.data(),
                                                signature.size()) == 1;
        // valid only says the value opens under the key; whether the content is unchanged is in
        // digestMatches, which stays unset when recovery fails.
        out.valid = ok;
        if (ok) {
            recovered.resize(length);
            out.digestMatches = recovered == *hashed;
        }
        ERR_clear_error();
        return out;
    }
    // From here the value is verified against the precomputed digest in hashed, not the message;
    // ECDSA and DSA need no setup beyond this init.
    if (EVP_PKEY_verify_init(context.get()) != 1) {
        out.problem = "the signer's key cannot verify";
        ERR_clear_error();
        return out;
    }
    if (algorithm.scheme == SignatureScheme::RsaPss) {
        if (std::optional<std::string> problem = setPssParameters(context.get(), identifier, md)) {
            out.valid = false;
            out.problem = *problem;
            ERR_clear_error();
            return out;
        }
    } else if (algorithm.scheme == SignatureScheme::RsaPkcs1) {
        // PKCS #1 with signed attributes still needs the digest set, so OpenSSL checks the
        // DigestInfo's algorithm as well as its value.
        if (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1) {
            out.problem = "the RSA key cannot verify with " + std::string(digest.name);
            ERR_clear_error();
            return out;
        }
    }
    // EVP_PKEY_verify returns 1 only for a good signature; 0 and negative error codes both count
    // as not valid.
    out.valid = EVP_PKEY_verify(context.get(), signature.data(), signature.size(), hashed->data(), hashed->size()) == 1;
    // Without signed attributes the value is over the content's digest:
    // a value that verifies proves the digest equal.
    if (*out.valid && !message.signedAttributes) out.digestMatches = true;
    ERR_clear_error();
    return out;
}

}  // namespace Norvik::veloris::verify
