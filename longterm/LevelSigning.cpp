/*
 * Routes a signing order by level. Below B-LT it is a single signing run. At B-LT and B-LTA the
 * run writes into a staging folder, and extendDocument then reads that file and writes the target.
 * The staging folder lives until signAtLevel returns, so the intermediate file is removed whether
 * the extension succeeds or not.
 */
#include "longterm/LevelSigning.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "longterm/StagingFolder.h"

namespace Norvik::veloris::longterm {

std::string LevelSigningOutcome::writtenPath() const {
    if (!ok()) return {};
    // After an extension this is the path the extension wrote; otherwise it is the signing run's
    // own path.
    return extension ? extension->writtenPath : signing.writtenPath;
}

LevelSigningOutcome signAtLevel(signing::SigningRun& run, signing::SignatureOrder order, Level level,
                                const TrustedCertStore& anchors) {
    LevelSigningOutcome out;
    if (level != Level::BLT && level != Level::BLTA) {
        out.signing = run.sign(order);
        return out;
    }
    const std::string target = order.target;
    std::error_code unknown;
    // The Keep check happens here because the run itself is told to replace. If exists reports an
    // error, the target counts as absent.
    if (order.existingTarget == ExistingTarget::Keep && std::filesystem::exists(target, unknown)) {
        out.signing.kind = signing::OutcomeKind::targetExists;
        out.signing.path = target;
        return out;
    }
    std::optional<StagingFolder> staging = StagingFolder::besideTarget(target);
    if (!staging) {
        out.signing.kind = signing::OutcomeKind::writeFailed;
        out.signing.path = target;
        out.signing.detail = std::string("cannot make a folder beside it: ") + std::strerror(errno);
        return out;
    }
    ExtensionOrder extension;
    extension.source = staging->file();
    extension.target = target;
    extension.level = level;
    extension.timestamp = order.timestamp;
    extension.existingTarget = order.existingTarget;
    order.target = staging->file();
    // The staging file is fresh in a new folder. The caller's Keep or Replace is passed on to the
    // extension, which writes the target.
    order.existingTarget = ExistingTarget::Replace;
    out.signing = run.sign(order);
    if (!out.signing.ok()) {
        // The staging file is removed on return, so no written path is reported for it.
        out.signing.writtenPath.clear();
        return out;
    }
    out.extension = extendDocument(extension, anchors);
    return out;
}

}  // namespace Norvik::veloris::longterm
