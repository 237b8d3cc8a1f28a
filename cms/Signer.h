#pragma once
// What makes a signature for the PDF engine: given a document digest (set on
// the implementation), sign() returns the complete detached CAdES signature,
// or emptySignature() when none could be made; lastFailure() then says why.
// VelorisClientSigner signs with the key on the card; tests put an in-memory
// key behind the same interface.

#include <string>

#include "cms/Signature.h"
#include "cms/SigningFailure.h"

namespace Norvik::veloris::cms {

class Signer {
public:
    virtual ~Signer() = default;

    // Loads a PEM file of CA certificates into the process-wide trusted store,
    // where the signer certificate's chain is looked up.
    virtual bool addTrustedCertificates(const std::string& path) = 0;

    virtual Signature sign() = 0;

    // Why the last sign() failed; None after a success.
    virtual SigningFailure lastFailure() const = 0;

protected:
    Signer() = default;
    Signer(const Signer&) = default;
    Signer& operator=(const Signer&) = default;
};

}  // namespace Norvik::veloris::cms
