#pragma once
// How a front end takes part in the PIN entry: it implements PinPrompt (a
// dialog, a terminal, a PIN file) and hands it to SigningRun, which passes
// it on to the card. The interface and the wiped PIN buffer are the card
// layer's own; the front ends reach them through this header, so that the
// signing library is all they depend on.

#include "token/PinPrompt.h"
#include "token/SecurePin.h"
