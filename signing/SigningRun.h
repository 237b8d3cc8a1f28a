#pragma once
// One signature from a document to a signed file, the same for both front
// ends: the card's signer and certificate, the seal, the document read (or
// converted), the signature update prepared, the digest signed by the card,
// the signature embedded and the file written atomically — with the log
// lines of the desktop program's signing.
//
// The PKCS#11 module is loaded inside and let go before a call returns.
// Calls block; the observer hears of each step on the calling thread and may
// cancel the run until the card is asked to sign.

#include <memory>
#include <optional>
#include <string>

#include "infra/Settings.h"
#include "signing/SignatureOrder.h"
#include "signing/SigningObserver.h"
#include "signing/SigningOutcome.h"
#include "token/PinPrompt.h"
#include "token/Pkcs11ModulePath.h"

namespace Norvik::veloris::cms {
class VelorisClientSigner;
}

namespace Norvik::veloris::signing {

// The module file the environment variable VELORIS_PKCS11_MODULE names;
// set, it wins over the settings' choice (not over an explicit one).
std::optional<std::string> moduleFromEnvironment();

class SigningRun {
public:
    // settings: the dpi, seal placement and module of the process's settings.
    // prompt: who is asked when the card wants a PIN.
    SigningRun(const Settings& settings, std::shared_ptr<PinPrompt> prompt, SigningObserver& observer);
    ~SigningRun();
    SigningRun(const SigningRun&) = delete;
    SigningRun& operator=(const SigningRun&) = delete;

    // For a batch: the card (module, session and login) is kept from one
    // sign() to the next, so the PIN is asked once; it is let go with this
    // object. A key that wants its PIN for every signature still asks.
    void keepCardBetweenSignatures() { keepCard_ = true; }

    SigningOutcome sign(const SignatureOrder& order);

    // The card's signers for the kind of signature, one entry per slot as
    // "<common name> (<serial number>)", in outcome.signers, their common
    // names in outcome.signerNames. module: a module file that overrides the
    // settings' choice.
    SigningOutcome listSigners(SignatureKind kind, const std::optional<std::string>& module);

private:
    cms::VelorisClientSigner& signerFor(const SignatureOrder& order, std::unique_ptr<cms::VelorisClientSigner>& own);

    const Settings& settings_;
    std::shared_ptr<PinPrompt> prompt_;
    SigningObserver& observer_;
    bool keepCard_ = false;
    std::unique_ptr<cms::VelorisClientSigner> keptSigner_;
    std::vector<ModuleCandidate> modules_;  // of the signer made last
};

}  // namespace Norvik::veloris::signing
