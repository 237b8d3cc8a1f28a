/*
 * Finds a file shipped with the program. It looks first beside the program's folder, then in the
 * share data folder under that folder's parent, and otherwise falls back to the path beside the
 * program.
 */
#include "signing/ProgramDataFile.h"

#include <filesystem>
#include <system_error>

#include "infra/AppFolders.h"

namespace Norvik::veloris::signing {

std::string programDataFile(const std::string& programFolder, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(programFolder).lexically_normal();
    const fs::path beside = folder / name;
    // Passing an error code makes exists report a failure instead of throwing, so an unreadable
    // location counts as the file not being there.
    std::error_code error;
    if (fs::exists(beside, error)) return beside.string();
    // "<prefix>/bin/" normalises to "<prefix>/bin/" with an empty last part.
    const fs::path bin = folder.has_filename() ? folder : folder.parent_path();
    // For example, a bin folder "/opt/x/bin" gives a path under "/opt/x/share".
    const fs::path installed = bin.parent_path() / "share" / "veloris-pdf" / name;
    if (fs::exists(installed, error)) return installed.string();
    return beside.string();
}

std::string programDataFile(const std::string& name) {
    return programDataFile(AppFolders::instance().moduleFolder(), name);
}

}  // namespace Norvik::veloris::signing
