#pragma once
// The process-wide set-up a front end needs before it signs, in the order
// the desktop program's start-up uses: settings (registered, defaults
// stored, loaded), log folder and log file with the start banner, then the
// trusted CA file. The destructor releases the shared stores and closes the
// log last. One object per process; it lives as long as the run.

#include <optional>
#include <string>

#include "infra/Settings.h"

namespace Norvik::veloris::cli {

// The version the start banner names, the same for both front ends' logs.
inline constexpr const char* kBannerVersion = "1.11.14.5";

class ApplicationSession {
public:
    // versionText goes into the start banner "START VELORISPDF V1.0 <version>".
    explicit ApplicationSession(std::string versionText);
    ~ApplicationSession();
    ApplicationSession(const ApplicationSession&) = delete;
    ApplicationSession& operator=(const ApplicationSession&) = delete;

    const Settings& settings() const { return settings_; }

    // The per-user CA file ("CAs.pem" in the maker's folder of the user's
    // data folder), copied from the program's folder when missing; empty
    // when that copy fails.
    static std::string provisionCaFile();

    // Logs the CA file's path and loads it into the process-wide trusted
    // store: the given file, else the per-user one. False when nothing
    // could be loaded from it.
    bool loadTrustedCertificates(const std::optional<std::string>& caFile);

private:
    Settings settings_;
};

}  // namespace Norvik::veloris::cli
