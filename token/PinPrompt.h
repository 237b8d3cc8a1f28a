#pragma once
// How the token layer reaches the person for a PIN. The caller installs one
// implementation on its acPKCS11: the GUI a password dialog naming the token,
// the command-line signer a --pin-file reader or a terminal prompt without
// echo, the tests a stub. The token layer never keeps the answer: it passes it
// to C_Login and lets the SecurePin wipe it.

#include <optional>
#include <string>

#include "token/SecurePin.h"

namespace Norvik {

enum class PinPurpose {
    Login,         // unlocks the card for this session (CKU_USER)
    SignatureKey,  // confirms one signature with a key that wants the PIN each time (CKU_CONTEXT_SPECIFIC)
};

// The retry state the token reports (CKF_USER_PIN_* flags).
enum class PinState {
    Normal,
    CountLow,  // a wrong PIN was entered since the last good one
    FinalTry,  // one more wrong PIN locks the card
    Locked,    // no PIN is accepted any more
};

struct PinRequest {
    std::string tokenLabel;  // trailing blanks removed
    PinPurpose purpose = PinPurpose::Login;
    PinState state = PinState::Normal;
    std::string notice;  // the state in words for the person; empty for Normal
};

// The German words for a PIN state, shown before the PIN is asked.
std::string pinStateNotice(PinState state);

class PinPrompt {
public:
    virtual ~PinPrompt() = default;

    // Asks for the PIN; std::nullopt when the person cancels.
    virtual std::optional<SecurePin> askPin(const PinRequest& request) = 0;

    // Tells the person that the card's PIN is locked; no PIN is asked then.
    virtual void pinLocked(const PinRequest& request) = 0;

    // A reader with its own PIN pad: the card waits for the PIN typed there
    // between these two calls (no askPin). A window shows a notice meanwhile.
    virtual void pinPadWaiting(const PinRequest& request) {}
    virtual void pinPadDone() {}

    // Whether the last askPin that gave nothing already told the person why
    // (no terminal, say), so a front end need not report it once more.
    virtual bool toldWhyNoPin() const { return false; }
};

}  // namespace Norvik
