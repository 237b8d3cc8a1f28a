/*
 * Opens a session of its own on the card's slot, reads every certificate the card holds and adds
 * to the process-wide trusted store each one that parses as DER, is a CA and is not stored yet.
 * The session ends when ScopedSession goes, on every return.
 */
#include "token/CardCertificates.h"

#include <openssl/x509v3.h>

#include "infra/LogStream.h"
#include "token/ScopedSession.h"
#include "token/TrustedCertStore.h"

namespace Norvik {

namespace {

bool isCaCertificate(const slCertificate& certificate) {
    X509* native = certificate.native();
    return native != nullptr && X509_check_ca(native) > 0;
}

bool alreadyTrusted(const slCertificate& certificate) {
    // A miss also sends "Cert nicht gefunden" to the error hook; here it only means the
    // certificate is new.
    const std::vector<slCertificate>* sameName = TrustedCertStore::instance().findIssuers(certificate.subjectHash());
    if (sameName == nullptr) return false;
    // DER bytes are compared, so a different certificate with the same subject name is still
    // added.
    for (const slCertificate& known : *sameName)
        if (known.der() == certificate.der()) return true;
    return false;
}

}  // namespace

std::size_t addCardCaCertificates(acPKCS11& token, int slotIndex) {
    ScopedSession session(token, slotIndex);
    // Without a session nothing is read and 0 is returned.
    if (!session.opened()) return 0;
    std::size_t added = 0;
    for (const std::vector<std::uint8_t>& der : token.certificatesOnCard()) {
        slCertificate certificate;
        if (!certificate.fromDer(der) || !isCaCertificate(certificate) || alreadyTrusted(certificate)) continue;
        if (TrustedCertStore::instance().add(certificate)) {
            logMessage("velorisPdf: CA certificate from the card added to the chain: ", certificate.commonName());
            ++added;
        }
    }
    return added;
}

}  // namespace Norvik
