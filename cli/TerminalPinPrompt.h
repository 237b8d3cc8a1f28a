#pragma once
// Asks for the PIN on the controlling terminal (/dev/tty) with echo switched
// off, so neither the screen nor a redirected standard input/output sees it.
// Without a terminal nobody can be asked: the entry counts as cancelled and
// the person is told to use --pin-file. The terminal settings are restored
// on every way out, also when the program is interrupted while asking.

#include "signing/PinEntry.h"

namespace Norvik::veloris::cli {

class TerminalPinPrompt : public PinPrompt {
public:
    std::optional<SecurePin> askPin(const PinRequest& request) override;
    void pinLocked(const PinRequest& request) override;
    bool toldWhyNoPin() const override { return toldWhy_; }

private:
    bool toldWhy_ = false;
};

}  // namespace Norvik::veloris::cli
