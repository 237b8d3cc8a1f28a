#pragma once
// One signature as a front end asks for it: plain values, filled from the
// command line by veloris-sign and from the form by the desktop program.

#include <array>
#include <optional>
#include <string>

#include "infra/AtomicFile.h"
#include "signing/TimestampClient.h"

namespace Norvik::veloris::signing {

enum class SignatureKind {
    qualified,  // the card's signature key "SK.CH.SIG" (ECDSA)
    advanced,   // the card's second key "SK.CH.EKEY" (RSA)
};

// Seal rectangle in percent of the page from its lower-left corner:
// left, bottom, right, top (as the seal descriptor holds it).
using PercentRect = std::array<double, 4>;

// A visible signature: the seal file and where it goes.
struct SealOrder {
    std::string path;                    // PNG, JPEG or XML seal template, told apart by extension
    int page = 1;                        // 1-based, -1 the last page
    std::optional<PercentRect> corners;  // none: where the desktop program would put it unmoved
};

struct SignatureOrder {
    std::string source;  // the document to sign
    std::string target;  // the signed file to write
    std::string reason;
    std::string location;
    SignatureKind kind = SignatureKind::qualified;
    std::optional<SealOrder> seal;  // none: an invisible signature
    bool convert = false;           // sign the archival (PDF/A) copy of the document
    std::optional<int> dpi;         // resolution of the conversion; none: the setting
    int slot = 0;                   // index in the signer list
    std::optional<std::string> module;       // PKCS#11 module for this run only
    std::optional<std::string> extraCaFile;  // loaded into the trusted store before the card signs
    ExistingTarget existingTarget = ExistingTarget::Keep;
    // The server asked for an RFC 3161 timestamp on the signature (PAdES
    // B-T); none: no timestamp, the signature is made as without this field.
    std::optional<TimestampServer> timestamp;
    // The full name of an empty signature field of the document to sign
    // into; the seal, if any, is fitted into its rectangle (its page and
    // corners are not used). None: a new field of our own, as before.
    std::optional<std::string> field;
};

}  // namespace Norvik::veloris::signing
