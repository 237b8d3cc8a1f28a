#pragma once
// An owner-only folder beside a target file (mkdtemp), for a signed file
// that is not finished yet: signing at B-LT or B-LTA writes the signature
// here, and only the extended document reaches the target. The folder and
// whatever is in it are removed when this object goes.

#include <optional>
#include <string>

namespace Norvik::veloris::longterm {

class StagingFolder {
public:
    // None when the folder cannot be made (errno tells why).
    static std::optional<StagingFolder> besideTarget(const std::string& target);
    ~StagingFolder();
    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // A path in the folder with the target's file name.
    const std::string& file() const { return file_; }

private:
    StagingFolder(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file)) {}

    std::string folder_;
    std::string file_;
};

}  // namespace Norvik::veloris::longterm
