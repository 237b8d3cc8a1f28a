#pragma once
// Access to the smart card through its PKCS#11 module: lists the card slots,
// opens and closes sessions, reads the signer's certificate by its label and
// has the card sign with one of its two keys.
//
// Order of use: construct (loads the module, see Pkcs11ModulePath.h for which
// file), GetSlots, then per card operation OpenSession, GetCertificate or
// signString, CloseSession; at the end destroy. Every text goes to the token
// hooks (TokenDiagnostics.h); nothing is thrown. The module stays loaded while
// any acPKCS11 of the process holds it.
//
// Threads: an object is used by one thread at a time (the one that made it:
// the window's card listing job, a signing worker, the command-line signer);
// it owns its session and its state unguarded. Objects on different threads
// share the module, whose lock lets one card operation through at a time
// (Pkcs11Module.h); signString holds it from the login to the signature,
// the PIN entry included.
//
// Key choice (useSignatureKey):
//   set   (qualified): key "SK.CH.SIG",  certificate "C.CH.SIG",  EC,  ECDSA
//   clear (advanced):  key "SK.CH.EKEY", certificate "C.CH.EKEY", RSA, PKCS #1 v1.5

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infra/Uncopyable.h"
#include "token/ModuleLoadFailure.h"
#include "token/PinPrompt.h"
#include "token/slCertificate.h"

namespace Norvik {

class Pkcs11Calls;
class Pkcs11Module;

inline constexpr std::string_view kSignatureKeyLabel = "SK.CH.SIG";
inline constexpr std::string_view kSignatureCertificateLabel = "C.CH.SIG";
inline constexpr std::string_view kSecondKeyLabel = "SK.CH.EKEY";
inline constexpr std::string_view kSecondCertificateLabel = "C.CH.EKEY";

// The key type signString reports.
inline constexpr int kKeyTypeRsa = 0;
inline constexpr int kKeyTypeEc = 1;

// One usable card slot.
struct TokenSlot {
    unsigned long slotId = 0;  // CK_SLOT_ID
    std::string label;         // the token label's 32 characters as delivered, trailing blanks kept
    std::string serial;        // the token serial number's 16 characters
};

// Why the last operation failed, for the person's message; the hooks get the details.
enum class TokenFailure {
    None,
    NotLoaded,      // no module (init failed or destroy was called)
    NoSession,      // OpenSession missing or failed
    BadRequest,     // slot index out of range, missing data or buffer
    NotFound,       // no certificate or key with the wanted label
    NoPinPrompt,    // the card wants a PIN and no PinPrompt is installed
    PinCancelled,   // the person cancelled the PIN entry
    PinIncorrect,   // CKR_PIN_INCORRECT
    PinLocked,      // the card's PIN is locked
    Cancelled,      // the module reports CKR_FUNCTION_CANCELED (PIN pad or module dialog)
    ModuleError,    // any other return value, see lastReturnValue()
};

class acPKCS11 : public Uncopyable {
public:
    // Loads the module named by the setting's default and VELORIS_PKCS11_MODULE.
    acPKCS11();
    // Loads the first loadable file of the list (pkcs11ModuleCandidates).
    explicit acPKCS11(std::vector<std::string> moduleCandidates);
    // Closes an open session and lets go of the module (finalised and unloaded
    // when no other acPKCS11 holds it).
    ~acPKCS11();

    bool init();
    bool destroy();

    bool GetSlots(std::vector<TokenSlot>& slots);
    bool OpenSession(int slotIndex);
    // Logs out (when this object logged in) and closes the session.
    bool CloseSession();
    // While kept, CloseSession leaves the session open and logged in and
    // OpenSession of the same slot reuses it, so a batch of signatures needs
    // one login (a key that wants its PIN for each signature still asks).
    // Ending the keeping logs out and closes.
    void keepSessionOpen(bool keep);
    // The DER of every certificate the card holds (at most ten), read in the
    // open session; none without one.
    std::vector<std::vector<std::uint8_t>> certificatesOnCard();

    // Reads the certificate of the chosen pair into certificateValue().
    bool GetCertificate(bool useSignatureKey);

    // Hashes data with SHA-256 and has the card sign the hash. length: in the
    // capacity of output, out the signature length. keyType: kKeyTypeRsa or
    // kKeyTypeEc. Logs in first when the card wants it, asking the installed
    // PinPrompt; a key that wants the PIN for each use is asked for again.
    bool signString(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                    std::size_t& length, int& keyType, bool useSignatureKey);

    // Appends the SHA-256 digest of data, with the DigestInfo prefix when asked.
    bool hashString(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                    bool wrapInDigestInfo);

    // The PIN entry for cards that need a login. Not owned exclusively: the
    // GUI or CLI keeps its own reference.
    void setPinPrompt(std::shared_ptr<PinPrompt> prompt) { pinPrompt_ = std::move(prompt); }

    const std::vector<TokenSlot>& slots() const { return slots_; }
    int currentSlotIndex() const { return currentSlotIndex_; }
    bool sessionOpen() const { return session_ != 0; }
    // DER of the certificate read by the last successful GetCertificate.
    const std::vector<std::uint8_t>& certificateValue() const { return certificateValue_; }
    slCertificate certificate() const;
    // The file of the module this object uses; empty when none.
    std::string modulePath() const;
    // Why each candidate module could not be loaded (after a failed load).
    const std::vector<ModuleLoadFailure>& moduleLoadFailures() const { return loadFailures_; }

    TokenFailure lastFailure() const { return lastFailure_; }
    // The PIN's retry state as the card reports it after the last refused
    // login (how many tries are left); Normal when no login was refused.
    PinState pinStateAfterRefusal() const { return pinStateAfterRefusal_; }
    unsigned long lastReturnValue() const { return lastReturnValue_; }  // CK_RV of the failing call

    // Whether a module is loaded and initialised in this process.
    static bool initialised();

private:
    // Those taking fn run inside a card operation the caller holds.
    bool fail(TokenFailure failure, unsigned long returnValue = 0);
    bool login(const Pkcs11Calls& fn, unsigned long userType);
    bool ensureLoggedIn(const Pkcs11Calls& fn);
    void closeOpenSession();
    void closeOpenSession(const Pkcs11Calls& fn);

    std::vector<TokenSlot> slots_;
    unsigned long session_ = 0;  // CK_SESSION_HANDLE; 0 when none
    bool loggedIn_ = false;      // this object logged the session's user in
    bool keepSession_ = false;
    std::shared_ptr<Pkcs11Module> module_;
    std::vector<std::uint8_t> certificateValue_;
    int currentSlotIndex_ = -1;
    unsigned long sessionSlotId_ = 0;  // the slot of the open session, kept apart from slots_,
                                       // which a GetSlots during the session may refill

    std::vector<std::string> moduleCandidates_;
    std::vector<ModuleLoadFailure> loadFailures_;
    bool loadAttempted_ = false;
    std::shared_ptr<PinPrompt> pinPrompt_;
    TokenFailure lastFailure_ = TokenFailure::None;
    unsigned long lastReturnValue_ = 0;
    PinState pinStateAfterRefusal_ = PinState::Normal;
};

}  // namespace Norvik
