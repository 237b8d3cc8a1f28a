#pragma once
// The signer the main window and the command-line signer drive: it owns the
// card access (acPKCS11) and signs a document digest with the card's key.
//
// Order of use: construct (loads the PKCS#11 module), setPinPrompt, GetSlots
// and GetCertificate to show the signers, then per signature setSlotIndex,
// setQualified, setDigest, addTrustedCertificates and sign. The module is let
// go when the signer is destroyed; sign() blocks while the PIN is asked.
//
// Threads: a signer is used by one thread at a time, the one that made it
// (the window's card listing job or its signing worker, the command-line
// signer). Signers on different threads share the card through the module's
// lock (token/Pkcs11Module.h). addTrustedCertificates fills the process-wide
// trusted store, which has no lock of its own: one signature at a time adds
// to it, and the start-up and shutdown that fill and release it run while no
// signature does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cms/Signer.h"
#include "token/PinPrompt.h"
#include "token/acPKCS11.h"
#include "token/slCertificate.h"

namespace Norvik::veloris::cms {

class VelorisClientSigner : public Signer {
public:
    // qualified: the card's signature key (ECDSA); otherwise its second key
    // (RSA). digest: SHA-256 of the signed byte ranges, 32 octets. The module
    // is the configured default (see token/Pkcs11ModulePath.h) ...
    VelorisClientSigner(int slotIndex, bool qualified, std::vector<std::uint8_t> digest);
    // ... or the first loadable file of moduleCandidates.
    VelorisClientSigner(int slotIndex, bool qualified, std::vector<std::uint8_t> digest,
                        std::vector<std::string> moduleCandidates);
    ~VelorisClientSigner() override;
    VelorisClientSigner(const VelorisClientSigner&) = delete;
    VelorisClientSigner& operator=(const VelorisClientSigner&) = delete;

    void setSlotIndex(int slotIndex) { slotIndex_ = slotIndex; }
    void setQualified(bool qualified) { qualified_ = qualified; }
    void setDigest(std::vector<std::uint8_t> digest) { digest_ = std::move(digest); }
    // Who is asked for the PIN when the card wants one; shared with the caller.
    void setPinPrompt(std::shared_ptr<PinPrompt> prompt) { token_.setPinPrompt(std::move(prompt)); }

    bool addTrustedCertificates(const std::string& path) override;
    Signature sign() override;
    SigningFailure lastFailure() const override { return lastFailure_; }
    // CK_RV of the card call behind a CardError (0 when there was none).
    unsigned long lastReturnValue() const { return lastReturnValue_; }

    // The card slots; their indexes are the slot indexes of this signer.
    bool GetSlots(std::vector<TokenSlot>& slots);
    // The certificate of the slot for the current qualified flag; empty when
    // it cannot be read (lastFailure says why). Needs no PIN.
    slCertificate GetCertificate(int slotIndex);

    int slotIndex() const { return slotIndex_; }
    bool qualified() const { return qualified_; }
    const std::vector<std::uint8_t>& digest() const { return digest_; }
    acPKCS11& token() { return token_; }

private:
    void listSlotsIfNone();

    acPKCS11 token_;
    std::vector<std::uint8_t> digest_;
    int slotIndex_ = 0;
    bool qualified_ = true;
    SigningFailure lastFailure_ = SigningFailure::None;
    unsigned long lastReturnValue_ = 0;
};

// The entry of the signer list for a certificate: its common name, " (", its
// serial number as serialHex, ")". An empty holder gives " ()".
std::string signerListEntry(const slCertificate& certificate);

}  // namespace Norvik::veloris::cms
