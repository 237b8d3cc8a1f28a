#pragma once
// How a signing run ended: one kind per situation a person must be told
// about, with the values its message needs. The texts for the person come
// from OutcomeText.h; front ends decide how to show them (veloris-sign maps
// the kind's category to its exit status).

#include <string>
#include <vector>

#include "cms/SigningFailure.h"

namespace Norvik::veloris::signing {

enum class OutcomeKind {
    signedDocument,         // the signed file was written (or the signers were listed)
    caFileUnreadable,       // the given CA file cannot be opened
    caFileIncomplete,       // the given CA file holds unreadable certificates
    sealKindUnknown,        // the seal file is not a PNG, JPEG or XML template by its extension
    sealUnreadable,         // the seal file cannot be read
    sealTemplateInvalid,    // the seal file was read but is not a usable seal (code: its result)
    documentUnreadable,     // the document cannot be read
    conversionFailed,       // the archival conversion did not give a document
    conversionRefused,      // the document is signed or certified: a conversion would remove that
    preparationFailed,      // the engine refused the document (code: engine status)
    embeddingFailed,        // the signature could not be embedded (code: engine status)
    moduleNotLoaded,        // no PKCS#11 module could be loaded (detail: each file tried and why)
    cardUnavailable,        // the module or the card cannot be reached (cardFailure)
    noCard,                 // no card with a signer was found
    noSuchSigner,           // the chosen signer does not exist (code: slot, count: signers found)
    certificateUnreadable,  // the signer's certificate cannot be read (cardFailure)
    cardDidNotSign,         // the card gave no signature (cardFailure)
    targetExists,           // the target exists and may not be replaced
    writeFailed,            // the signed file cannot be written
    cancelled,              // the person stopped the run before the card signed
    timestampFailed,        // the timestamp server gave no usable token (path: server, detail: why)
};

// The groups that front ends react to alike (veloris-sign: its exit status).
enum class OutcomeCategory {
    success,
    usage,     // a wrong argument: a file that cannot be used as given
    document,  // the document or its seal cannot be prepared for signing
    card,      // module, card, certificate, key or PIN
    output,    // the signed file cannot be written
    cancelled,
};

struct SigningOutcome {
    OutcomeKind kind = OutcomeKind::signedDocument;
    std::string path;    // the file the message is about (document, seal, CA file or target)
    std::string detail;  // system or conversion words in English, e.g. strerror's
    int code = 0;        // engine status, seal result or slot, as the kind says
    int count = 0;       // noSuchSigner: signers found
    cms::SigningFailure cardFailure = cms::SigningFailure::None;
    unsigned long cardReturnValue = 0;  // the CK_RV behind a card error (cardFailure CardError)
    PinState pinState = PinState::Normal;  // after a refused PIN: the tries the card still allows
    // Success notes: link annotations and form fields the archival
    // conversion left out, and a seal label too long for its box even at
    // the smallest size.
    int droppedLinks = 0;
    int droppedFormFields = 0;
    bool sealTextCut = false;
    std::string writtenPath;           // the signed file, when one was written
    std::vector<std::string> signers;  // signer list: "<common name> (<serial>)" per slot

    bool ok() const { return kind == OutcomeKind::signedDocument; }
};

OutcomeCategory categoryOf(OutcomeKind kind);

}  // namespace Norvik::veloris::signing
