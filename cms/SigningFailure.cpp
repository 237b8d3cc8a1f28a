/*
 * Translates the token layer's failure, its PKCS#11 return value and the signing step into a
 * SigningFailure, and gives each SigningFailure its German notice. Most token failures map
 * directly; module errors are sorted by step and return value.
 */
#include "cms/SigningFailure.h"

#include <p11-kit/pkcs11.h>

namespace Norvik::veloris::cms {

namespace {

// Return values with which a module tells that the card or reader is gone.
bool meansNoCard(unsigned long returnValue) {
    switch (returnValue) {
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_SLOT_ID_INVALID:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED:
        return true;
    default:
        return false;
    }
}

}  // namespace

SigningFailure signingFailureOf(TokenFailure failure, unsigned long returnValue, TokenStep step) {
    switch (failure) {
    case TokenFailure::None:
        return SigningFailure::None;
    case TokenFailure::NotLoaded:
        return SigningFailure::NoModule;
    case TokenFailure::NoSession:
        return SigningFailure::NoCard;
    case TokenFailure::BadRequest:
        // In the session step: the slot index names no listed slot.
        return step == TokenStep::Session ? SigningFailure::NoCard : SigningFailure::CardError;
    // The same missing object means a missing private key in the Key step and a missing
    // certificate in any other step.
    case TokenFailure::NotFound:
        return step == TokenStep::Key ? SigningFailure::KeyNotFound : SigningFailure::CertificateNotFound;
    case TokenFailure::NoPinPrompt:
        return SigningFailure::NoPinPrompt;
    case TokenFailure::PinCancelled:
    // Both kinds of cancellation reach the person as one Cancelled.
    case TokenFailure::Cancelled:
        return SigningFailure::Cancelled;
    case TokenFailure::PinIncorrect:
        return SigningFailure::PinIncorrect;
    case TokenFailure::PinLocked:
        return SigningFailure::PinLocked;
    case TokenFailure::ModuleError:
        // ModuleError leaves the switch so the step and return value below decide it.
        break;
    }
    // Any module error while opening the session counts as no card; in later steps only the values
    // listed in meansNoCard do, e.g. CKR_TOKEN_NOT_PRESENT in the Key step gives NoCard, while any
    // other value there gives CardError.
    if (step == TokenStep::Session || meansNoCard(returnValue))
        return SigningFailure::NoCard;
    return SigningFailure::CardError;
}

std::string signingFailureNotice(SigningFailure failure) {
    switch (failure) {
    case SigningFailure::None:
        return {};
    case SigningFailure::NoModule:
        return "Das PKCS#11-Modul für den Kartenzugriff konnte nicht geladen werden.";
    case SigningFailure::NoCard:
        return "Es wurde keine Chipkarte gefunden. Bitte legen Sie die Karte ein.";
    case SigningFailure::CertificateNotFound:
        return "Auf der Chipkarte wurde kein passendes Zertifikat gefunden.";
    case SigningFailure::KeyNotFound:
        return "Auf der Chipkarte wurde kein passender Signaturschlüssel gefunden.";
    case SigningFailure::NoPinPrompt:
        return "Die PIN der Chipkarte kann nicht abgefragt werden.";
    case SigningFailure::Cancelled:
        return "Die PIN-Eingabe wurde abgebrochen.";
    case SigningFailure::PinIncorrect:
        return "Die eingegebene PIN ist falsch.";
    case SigningFailure::PinLocked:
        return "Die PIN der Chipkarte ist gesperrt.";
    case SigningFailure::CardError:
        return "Fehler im Kartenzugriff.";
    case SigningFailure::InvalidDigest:
        return "Der Hashwert des Dokuments ist ungültig.";
    case SigningFailure::UnexpectedSignature:
        return "Die Chipkarte hat keine gültige Signatur geliefert.";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it falls
    // back to the card error text.
    return "Fehler im Kartenzugriff.";
}

}  // namespace Norvik::veloris::cms
