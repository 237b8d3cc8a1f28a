#pragma once
// Making a signed document verifiable in the long term, ours or another
// producer's, without a card: the updates a PAdES level asks for, each
// prepared on the document plus the updates before it, and the result
// written atomically only when every step succeeded.
//
//   B-T    a document timestamp
//   B-LT   the validation data in the /DSS (after a document timestamp when
//          a signature has no timestamp yet)
//   B-LTA  the same, then a document timestamp over it; on a B-LTA
//          document this renews: the validation data of the last document
//          timestamp, then a new one
//
// Signing at B-LT or B-LTA is signing with a signature timestamp, then this.

#include <optional>
#include <string>
#include <string_view>

#include "infra/AtomicFile.h"
#include "signing/TimestampClient.h"
#include "token/TrustedCertStore.h"
#include "verify/SignatureReport.h"

namespace Norvik::veloris::longterm {

using verify::Level;

// "B-B", "B-T", "B-LT", "B-LTA"; none for anything else.
std::optional<Level> levelNamed(std::string_view name);

struct ExtensionOrder {
    std::string source;
    std::string target;
    Level level = Level::BLTA;                          // B-T, B-LT or B-LTA
    std::optional<signing::TimestampServer> timestamp;  // needed for every document timestamp
    ExistingTarget existingTarget = ExistingTarget::Keep;
};

struct ExtensionOutcome {
    enum class Kind {
        Extended,
        Usage,     // no timestamp server for a level that needs one, a level that cannot be reached
        Document,  // the input cannot be read, is encrypted or holds no signature
        Service,   // validation data or a timestamp could not be had, a certificate was revoked
        Output,    // the target could not be written
    };
    Kind kind = Kind::Extended;
    std::string message;      // English, naming the certificate or service; empty when extended
    std::string writtenPath;  // the target, when written
};

// anchors: the trusted CA certificates the paths must end in.
ExtensionOutcome extendDocument(const ExtensionOrder& order, const TrustedCertStore& anchors);

}  // namespace Norvik::veloris::longterm
