/*
 * Creates, with mkdtemp, a uniquely named folder in the target's directory and names a file inside
 * it after the target. The object owns that folder: moving transfers ownership, and destruction
 * removes the folder with its contents.
 */
#include "longterm/StagingFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace Norvik::veloris::longterm {

std::optional<StagingFolder> StagingFolder::besideTarget(const std::string& target) {
    const std::filesystem::path path(target);
    // A bare file name has no parent, so the folder goes in the current directory.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (parent / ".veloris-sign-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which needs a writable, NUL-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return std::nullopt;
    std::string folder(buffer.data());
    std::string file = (std::filesystem::path(folder) / path.filename()).string();
    return StagingFolder(std::move(folder), std::move(file));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)) {
    // A moved-from object has an empty folder_, so its destructor removes nothing.
    other.folder_.clear();
}

StagingFolder::~StagingFolder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    // Removal errors are ignored, because a destructor has no way to report them.
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace Norvik::veloris::longterm
