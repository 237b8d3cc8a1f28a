#pragma once
// Signing at B-LT or B-LTA, the same for both front ends: the signature
// with its timestamp goes to a staging folder beside the target, the
// document with its validation data (and document timestamp) is written to
// the target, so that a failure at any step leaves nothing behind. Other
// levels are a plain signing run.

#include <optional>

#include "longterm/LongTermExtension.h"
#include "signing/SignatureOrder.h"
#include "signing/SigningOutcome.h"
#include "signing/SigningRun.h"

namespace Norvik::veloris::longterm {

struct LevelSigningOutcome {
    signing::SigningOutcome signing;           // the signing run's
    std::optional<ExtensionOutcome> extension;  // after a signing run that succeeded, at B-LT and B-LTA

    bool ok() const { return signing.ok() && (!extension || extension->kind == ExtensionOutcome::Kind::Extended); }
    // The file written, empty when none was.
    std::string writtenPath() const;
};

// order.timestamp must name a server for every level but B-B.
LevelSigningOutcome signAtLevel(signing::SigningRun& run, signing::SignatureOrder order, Level level,
                                const TrustedCertStore& anchors);

}  // namespace Norvik::veloris::longterm
