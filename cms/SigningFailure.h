#pragma once
// Why a signature could not be made, in the terms a front end tells the person
// apart: the GUI shows signingFailureNotice, the command-line signer maps the
// card and PIN failures to its exit status.

#include <string>

#include "token/acPKCS11.h"

namespace Norvik::veloris::cms {

enum class SigningFailure {
    None,
    NoModule,             // the PKCS#11 module could not be loaded
    NoCard,               // no card in the chosen slot, or it was removed
    CertificateNotFound,  // the card holds no certificate with the wanted label
    KeyNotFound,          // the card holds no private key with the wanted label
    NoPinPrompt,          // the card wants a PIN and nobody can be asked
    Cancelled,            // the person cancelled the PIN entry (dialog or PIN pad)
    PinIncorrect,         // the card refused the PIN
    PinLocked,            // the card's PIN is locked
    CardError,            // any other refusal of the card or module (see the CK_RV)
    InvalidDigest,        // the digest to sign is not a SHA-256 digest
    UnexpectedSignature,  // the key answered with a value of the wrong kind or form
};

// The step of the signature in which the token failed; it decides whether a
// missing object is the certificate or the key.
enum class TokenStep {
    Session,
    Certificate,
    Key,
};

// The signing failure behind the token's last failure in that step.
SigningFailure signingFailureOf(TokenFailure failure, unsigned long returnValue, TokenStep step);

// The failure in German words for the person; empty for None.
std::string signingFailureNotice(SigningFailure failure);

}  // namespace Norvik::veloris::cms
