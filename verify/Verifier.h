#pragma once
// What the front ends call: the trusted CA files loaded once, then one
// report per document (verify/DocumentVerification.h). Roots come only from
// these files: a certificate a document or a server hands over is never
// trusted by itself.

#include <memory>
#include <string>

#include "token/TrustedCertStore.h"
#include "verify/SignatureReport.h"
#include "verify/SignatureValidation.h"

namespace Norvik::veloris::verify {

class Verifier {
public:
    explicit Verifier(ValidationSettings settings) : settings_(settings) {}

    // Trusts the CA certificates of a PEM file; false when it cannot be read
    // whole (certificates read before a broken one stay trusted).
    bool trust(const std::string& caFile) { return anchors_.loadTrustedFile(caFile); }
    std::size_t trustedCount() const { return anchors_.size(); }

    FileReport verify(const std::string& path) const;

private:
    TrustedCertStore anchors_;
    ValidationSettings settings_;
};

}  // namespace Norvik::veloris::verify
