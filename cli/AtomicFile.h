#pragma once
// Writing the signed file so that the target holds either nothing new or the
// complete file: the bytes go to an owner-only temporary file in the target's
// folder (mkstemp), are flushed to the disk (fsync), get the permissions of a
// newly created file, and are renamed onto the target; the folder is synced
// afterwards. Whatever fails, the temporary file is removed.

#include <cstdint>
#include <span>
#include <string>

namespace Norvik::veloris::cli {

enum class ExistingTarget {
    Keep,     // fail with EEXIST when the target exists (checked again at the rename)
    Replace,
};

struct WriteResult {
    int error = 0;      // errno of the failing step; 0 on success
    std::string step;   // the failing step in words ("create a temporary file", ...)
    bool ok() const { return error == 0; }
};

WriteResult writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                ExistingTarget existing);

}  // namespace Norvik::veloris::cli
