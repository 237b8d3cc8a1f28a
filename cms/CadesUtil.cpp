/*
 * Takes one detached signature from a base64 digest to base64 CMS text. createCadesSignature
 * checks the digest length, reads the signer certificate in its own card session and collects its
 * issuers from the trusted store. It then has assembleCadesSignature build the signed attributes
 * and call the RawSigner, which here opens a second session to sign. Each step returns its value
 * together with a SigningFailure and a card return value; the plain wrappers keep only the value.
 * The ECDSA r || s is rewritten as a DER SEQUENCE before it goes into the SignerInfo.
 */
#include "cms/CadesUtil.h"

#include "cms/CadesSignedAttributes.h"
#include "cms/PKCS7encoder.h"
#include "infra/Base64.h"
#include "infra/LogStream.h"
#include "token/ScopedSession.h"
#include "token/TrustedCertStore.h"

namespace Norvik::veloris::cms {

namespace {

// Capacity of the buffer that signString writes into. The call receives it as the length, and
// whatever length it leaves is clipped to this capacity afterwards.
constexpr std::size_t kSignatureBuffer = 5012;
// Number of octets in a SHA-256 digest; a digest of any other decoded length is refused before the
// card is touched.
constexpr std::size_t kSha256Length = 32;

// An empty module path is reported as NoModule; otherwise the token's last failure is mapped for
// the session step.
SigningFailure sessionFailure(const acPKCS11& token) {
    if (token.modulePath().empty())
        return SigningFailure::NoModule;
    return signingFailureOf(token.lastFailure(), token.lastReturnValue(), TokenStep::Session);
}

}  // namespace

CertificateResult readSignerCertificate(bool qualified, acPKCS11& token, int slotIndex, std::string_view logPrefix,
                                        AfterFailedSession afterFailedSession) {
    CertificateResult result;
    // Closed on every way out: a session left open would keep the card
    // logged in until the next operation.
    ScopedSession session(token, slotIndex);
    if (!session.opened()) {
        logError(logPrefix, "pkcs11.OpenSession() returned false");
        result.failure = sessionFailure(token);
        result.returnValue = token.lastReturnValue();
        if (afterFailedSession == AfterFailedSession::Stop)
            return result;
        // A session of an earlier slot must not answer for this one.
        session.close();
    }
    slCertificate certificate;
    if (token.GetCertificate(qualified))
        certificate = token.certificate();
    if (certificate.empty()) {
        logError(logPrefix, "pkcs11.GetCertificate() returned false");
        // With AskAnyway the session reason is already set, so it is kept and the certificate step
        // does not overwrite it.
        if (result.failure == SigningFailure::None) {
            result.failure = signingFailureOf(token.lastFailure(), token.lastReturnValue(), TokenStep::Certificate);
            result.returnValue = token.lastReturnValue();
            // When the token reports no failure, CertificateNotFound is used so that a reason is
            // still returned.
            if (result.failure == SigningFailure::None)
                result.failure = SigningFailure::CertificateNotFound;
        }
        return result;
    }
    // A failed close is only logged; the certificate is returned anyway.
    if (!session.close())
        logError(logPrefix, "pkcs11.CloseSession() returned false");
    result.certificate = std::move(certificate);
    return result;
}

// Returns only the certificate and drops the reason for any failure.
slCertificate getCertificate(bool qualified, acPKCS11& token, int slotIndex) {
    return readSignerCertificate(qualified, token, slotIndex).certificate;
}

std::vector<slCertificate> getCertChain(const slCertificate& certificate) {
    logDebug("CadesUtil: getCertChain()");
    std::vector<slCertificate> chain;
    // Whether the chain reached a root does not matter here: the verifier
    // decides about trust, the signature carries what was found.
    TrustedCertStore::instance().buildChain(certificate, chain, TimeModel::Shell);
    for (const slCertificate& issuer : chain)
        logDebug("CadesUtil: add cert to chain ", issuer.commonName(), issuer.subjectSerialNumber());
    return chain;
}

RawSignature signDataWithCard(bool qualified, const Bytes& data, acPKCS11& token, int slotIndex) {
    RawSignature result;
    ScopedSession session(token, slotIndex);
    if (!session.opened()) {
        logError("CadesUtil: pkcs11.OpenSession() returned false");
        result.failure = sessionFailure(token);
        result.returnValue = token.lastReturnValue();
        return result;
    }
    Bytes buffer(kSignatureBuffer, 0);
    std::size_t length = buffer.size();
    // Stays -1 unless signString reports a key type, in which case assembleCadesSignature rejects
    // the result as the wrong key type.
    int keyType = -1;
    if (!token.signString(data.data(), data.size(), buffer.data(), length, keyType, qualified)) {
        logError("CadesUtil: pkcs11.signString() returned false");
        result.failure = signingFailureOf(token.lastFailure(), token.lastReturnValue(), TokenStep::Key);
        result.returnValue = token.lastReturnValue();
        if (result.failure == SigningFailure::None)
            result.failure = SigningFailure::CardError;
        return result;
    }
    if (!session.close())
        logError("CadesUtil: pkcs11.CloseSession() returned false");
    // length comes back as the signature size. Clipping it to the capacity keeps the resize from
    // padding the buffer with zeros if a larger length is reported.
    buffer.resize(std::min(length, buffer.size()));
    result.value = std::move(buffer);
    result.keyType = keyType;
    return result;
}

Bytes signData(bool qualified, const Bytes& data, acPKCS11& token, int slotIndex) {
    return signDataWithCard(qualified, data, token, slotIndex).value;
}

Bytes formatSignatureValue(const Bytes& raw, bool qualified) {
    if (!qualified)
        return raw;
    // r and s take equal halves, so an empty or odd-length value cannot be split.
    if (raw.empty() || raw.size() % 2 != 0)
        return {};
    const auto half = static_cast<std::ptrdiff_t>(raw.size() / 2);
    ASN1Sequence value;
    // Each half goes through the magnitude constructor, which drops leading 00 octets and puts 00
    // before a set top bit. For example, a 64-octet value whose r starts with 0x80 gives an r
    // INTEGER with 33 content octets.
    value.add(ASN1Integer(Bytes(raw.begin(), raw.begin() + half)));
    value.add(ASN1Integer(Bytes(raw.begin() + half, raw.end())));
    return value.encode();
}

CadesResult assembleCadesSignature(const Bytes& digest, bool qualified, const slCertificate& certificate,
                                   const std::vector<slCertificate>& chain, const RawSigner& signer) {
    CadesSignedAttributes attributes;
    // The digest goes in as base64 with isHash and pades both set, so it becomes the
    // message-digest value unchanged and the empty MIME type is never used.
    attributes.buildSignedAttributesWithHash(encodeBase64(digest), "", certificate.der(), true, true);

    // RFC 5652 5.4: the signature covers the DER of the signed attributes as
    // a SET (0x31), while the SignerInfo carries them as [0] IMPLICIT.
    const RawSignature raw = signer(attributes.derForSigning());
    // A value of zero or one octet counts as no signature; the signer's own failure reason is kept
    // when it gave one.
    if (raw.value.size() <= 1) {
        logError("CadesUtil: signData() returned no signature");
        return {{}, raw.failure == SigningFailure::None ? SigningFailure::UnexpectedSignature : raw.failure,
                raw.returnValue};
    }
    // The CMS names the algorithm by the flag; a key of the other kind would
    // give a signature no verifier accepts.
    if (raw.keyType != (qualified ? kKeyTypeEc : kKeyTypeRsa)) {
        logError("CadesUtil: signData() returned a signature of the wrong key type");
        return {{}, SigningFailure::UnexpectedSignature, 0};
    }
    const Bytes value = formatSignatureValue(raw.value, qualified);
    if (value.empty()) {
        logError("CadesUtil: signData() returned a malformed ECDSA signature");
        return {{}, SigningFailure::UnexpectedSignature, 0};
    }

    PKCS7encoder encoder{ContentInfoData()};
    SignerInfo signerInfo{Certificate(certificate)};
    signerInfo.setDigestAlgorithm(DigestAlgorithmIdentifier(DigestAlgorithm::of(HashAlgorithm::SHA256)));
    signerInfo.setSignatureAlgorithm(SignatureAlgorithmIdentifier(
        SignatureAlgorithm(qualified ? ecdsaSignatureAlgorithmOid(HashAlgorithm::SHA256)
                                     : rsaSignatureAlgorithmOid(HashAlgorithm::SHA256))));
    signerInfo.setSignature(value);
    // Parsing the [0] encoding back yields an element with identifier 0xA0 and the attributes'
    // content, which is the IMPLICIT form the SignerInfo carries.
    signerInfo.setSignedAttributes(ASN1Object::fromDer(attributes.derImplicit()));
    encoder.signedData().addSignerInfo(signerInfo);
    // Root first (when the chain reached it), the signer certificate last.
    for (auto issuer = chain.rbegin(); issuer != chain.rend(); ++issuer)
        encoder.signedData().addCertificate(Certificate(*issuer));
    encoder.signedData().addCertificate(Certificate(certificate));
    return {encoder.toBase64(BASE64_LINES_76), SigningFailure::None, 0};
}

CadesResult createCadesSignature(const std::string& digestBase64, bool qualified, acPKCS11& token, int slotIndex) {
    logDebug("CadesUtil: getSignature()");
    // The CMS names SHA-256 as its digest algorithm: any other digest would
    // give a signature that cannot verify, so the card is not even asked.
    const Bytes digest = decodeBase64(digestBase64);
    // The base64 is decoded before the check, so text that fails to decode also fails here by
    // length.
    if (digest.size() != kSha256Length) {
        logError("CadesUtil: digest is not a SHA-256 digest");
        return {{}, SigningFailure::InvalidDigest, 0};
    }
    const CertificateResult certificate = readSignerCertificate(qualified, token, slotIndex);
    if (certificate.certificate.empty()) {
        logError("CadesUtil: getCertificate() returned no certificate");
        // Passes on the reason and return value of the certificate read unchanged.
        return {{}, certificate.failure, certificate.returnValue};
    }
    const std::vector<slCertificate> chain = getCertChain(certificate.certificate);
    return assembleCadesSignature(digest, qualified, certificate.certificate, chain,
                                  [&](const Bytes& signedAttributesDer) {
                                      return signDataWithCard(qualified, signedAttributesDer, token, slotIndex);
                                  });
}

// Keeps only the text and drops the failure reason.
std::string getSignature(const std::string& digestBase64, bool qualified, acPKCS11& token, int slotIndex) {
    return createCadesSignature(digestBase64, qualified, token, slotIndex).base64;
}

}  // namespace Norvik::veloris::cms
