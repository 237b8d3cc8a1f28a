/*
 * Maps each signing failure to a fixed English phrase. The returned string literals live for the
 * whole program, so callers can store or print them without freeing anything.
 */
#include "cli/CardFailureText.h"

namespace Norvik::veloris::cli {

const char* describeCardFailure(cms::SigningFailure failure) {
    using cms::SigningFailure;
    switch (failure) {
    case SigningFailure::None: return "no failure";
    case SigningFailure::NoModule: return "the PKCS#11 module cannot be loaded";
    case SigningFailure::NoCard: return "no card found in the chosen slot";
    case SigningFailure::CertificateNotFound: return "the card holds no certificate for this kind of signature";
    case SigningFailure::KeyNotFound: return "the card holds no key for this kind of signature";
    case SigningFailure::NoPinPrompt: return "the card needs a PIN and nobody can be asked";
    case SigningFailure::Cancelled: return "the PIN entry was cancelled";
    case SigningFailure::PinIncorrect: return "the card refused the PIN";
    case SigningFailure::PinLocked: return "the PIN of the card is locked";
    case SigningFailure::CardError: return "the card reported an error";
    case SigningFailure::InvalidDigest: return "the document digest is not a SHA-256 digest";
    case SigningFailure::UnexpectedSignature: return "the card returned no valid signature";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer; it
    // reuses the generic card error phrase.
    return "the card reported an error";
}

}  // namespace Norvik::veloris::cli
