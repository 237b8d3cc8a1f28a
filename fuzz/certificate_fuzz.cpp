// Certificates as the card and the CA files hand them over: DER, PEM and
// base64 text, and every accessor the program shows or files them by.

#include <cstdint>
#include <string>

#include "token/slCertificate.h"

namespace {

void readAll(const Norvik::slCertificate& certificate) {
    (void)certificate.der();
    (void)certificate.commonName();
    (void)certificate.subjectSerialNumber();
    (void)certificate.serialHex();
    (void)certificate.serialMagnitude();
    (void)certificate.issuerOneLine();
    (void)certificate.subjectOneLine();
    (void)certificate.subjectHash();
    (void)certificate.issuerHash();
    (void)certificate.issuerNameDer();
    (void)certificate.subjectNameDer();
    const Norvik::slCertificate copy = certificate;
    (void)copy.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Norvik::slCertificate fromDer;
    if (fromDer.fromDer(data, size)) readAll(fromDer);
    Norvik::slCertificate fromText;
    if (fromText.fromPem(std::string(reinterpret_cast<const char*>(data), size))) readAll(fromText);
    return 0;
}
