#pragma once
// A cms::Signer with an in-memory OpenSSL key in place of the card. It signs
// the signed attributes the way a card does (ECDSA over the SHA-256 digest,
// returned as r || s; RSA PKCS #1 v1.5 over the DigestInfo) and goes through
// the same assembly as VelorisClientSigner, so tests without a card see the
// same CMS.

#include <memory>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "cms/CadesUtil.h"
#include "cms/CadesSignature.h"
#include "cms/HashAlgorithm.h"
#include "cms/Signer.h"
#include "infra/Base64.h"
#include "infra/OpenSslHandles.h"
#include "token/TrustedCertStore.h"

namespace veloris::test {

// OpenSSL returns Ecdsa-Sig-Value; a card returns r || s, 32 octets each.
// Empty when der is no Ecdsa-Sig-Value.
inline Norvik::Bytes ecdsaRawFromDer(const Norvik::Bytes& der) {
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
    if (!signature)
        return {};
    Norvik::Bytes raw(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32);
    return raw;
}

class SoftwareKeySigner : public Norvik::veloris::cms::Signer {
public:
    // keyPem: the private key; certificatePem: its certificate.
    SoftwareKeySigner(const std::string& keyPem, const std::string& certificatePem, bool qualified,
                      Norvik::Bytes digest)
        : qualified_(qualified), digest_(std::move(digest)) {
        Norvik::openssl::BioPtr bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
        key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        certificate_.fromPem(certificatePem);
    }

    bool addTrustedCertificates(const std::string& path) override {
        return Norvik::TrustedCertStore::instance().loadTrustedFile(path);
    }

    Norvik::veloris::cms::Signature sign() override {
        using namespace Norvik::veloris::cms;
        const auto chain = getCertChain(certificate_);
        const CadesResult result = assembleCadesSignature(
            digest_, qualified_, certificate_, chain, [this](const Norvik::Bytes& der) { return signRaw(der); });
        failure_ = result.failure;
        return CadesSignature(result.base64);
    }

    Norvik::veloris::cms::SigningFailure lastFailure() const override { return failure_; }

private:
    Norvik::veloris::cms::RawSignature signRaw(const Norvik::Bytes& data) const {
        Norvik::veloris::cms::RawSignature raw;
        const bool rsa = EVP_PKEY_base_id(key_.get()) == EVP_PKEY_RSA;
        raw.keyType = rsa ? Norvik::kKeyTypeRsa : Norvik::kKeyTypeEc;
        const auto input = Norvik::computeDigest(data, Norvik::HashAlgorithm::SHA256, rsa);
        Norvik::openssl::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key_.get(), nullptr));
        if (!input || !context || EVP_PKEY_sign_init(context.get()) != 1 ||
            (rsa && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1))
            return raw;
        std::size_t length = 0;
        if (EVP_PKEY_sign(context.get(), nullptr, &length, input->data(), input->size()) != 1)
            return raw;
        Norvik::Bytes signature(length);
        if (EVP_PKEY_sign(context.get(), signature.data(), &length, input->data(), input->size()) != 1)
            return raw;
        signature.resize(length);
        raw.value = rsa ? signature : ecdsaRawFromDer(signature);
        return raw;
    }

    Norvik::openssl::EvpPkeyPtr key_;
    Norvik::slCertificate certificate_;
    bool qualified_;
    Norvik::Bytes digest_;
    Norvik::veloris::cms::SigningFailure failure_ = Norvik::veloris::cms::SigningFailure::None;
};

}  // namespace veloris::test
