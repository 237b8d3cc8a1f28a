#pragma once
// The process-wide set-up both front ends share, as steps in the order the
// desktop program's start-up takes them:
//   1. the constructor: settings registered, defaults stored, log folder
//      registered, settings loaded, log opened with the start banner;
//   2. loadTrustedCertificates: the trusted CA file into the trusted store;
//   (the desktop program's own steps: single instance, command line, ...)
//   3. fallbackCaFile: the second look at the per-user CA file;
//   4. initCrypto and startConversionLibrary;
// and at the end releaseConversionLibrary, then shutDown (trusted store,
// configuration store, folders, the log last). The destructor finishes
// whatever shut-down step was not called. One object per process, used by
// the thread that runs main (the GUI thread in the window); the shutdown
// comes when no signature runs any more (the window refuses to close
// before), and a card read abandoned earlier finds the log closed and its
// late lines dropped.

#include <optional>
#include <string>
#include <vector>

#include "infra/Logger.h"
#include "infra/Settings.h"

namespace Norvik::veloris::signing {

// The version the start banner names, the same for both front ends' logs.
inline constexpr const char* kBannerVersion = "1.11.14.5";

class ApplicationSession {
public:
    // versionText goes into the start banner "START VELORISPDF V1.0 <version>".
    // The desktop program starts a new log per run (archiving the last one
    // when the setting LogRotation asks for it); the command-line signer,
    // often run in loops, continues one log and archives it by line count.
    explicit ApplicationSession(std::string versionText, LogStart logStart = LogStart::truncate);
    ~ApplicationSession();
    ApplicationSession(const ApplicationSession&) = delete;
    ApplicationSession& operator=(const ApplicationSession&) = delete;

    // The settings as loaded at start.
    const Settings& settings() const { return settings_; }

    // The per-user CA file: "CAs.pem" in the maker's folder of the user's
    // data folder.
    static std::string perUserCaFile();

    // The CA files a verification trusts, those that exist: the per-user
    // CA file and the program's CA file. Nothing is copied or created.
    static std::vector<std::string> verificationCaFiles();

    // The per-user CA file, copied from the program's folder when missing;
    // empty when that copy fails.
    static std::string provisionCaFile();

    // Logs the CA file's path and loads it into the process-wide trusted
    // store: the given file, else the per-user one. False when nothing
    // could be loaded from it.
    bool loadTrustedCertificates(const std::optional<std::string>& caFile);
    // True when the trusted store holds at least one certificate: a CA file
    // can load without error and still hold none (the installed program's
    // own CA file until an administrator fills it).
    static bool holdsTrustedCertificates();
    // Adds the certificates of a CA file the user has just chosen to the
    // trusted store of this run (those loaded before stay).
    static bool addTrustedCertificates(const std::string& caFile);
    // The CA file loadTrustedCertificates read (empty before, or when there
    // was none); a timestamp server's certificate may chain to it as well.
    const std::string& trustedCaFile() const { return trustedCaFile_; }

    // The desktop program looks at the per-user CA file once more after its
    // own checks: when it is missing, the program's CA file is copied again
    // and becomes the fallback loaded before each signature. Empty when the
    // per-user file existed.
    std::string fallbackCaFile();

    // One-time set-up of the crypto library; later calls do nothing.
    static void initCrypto();

    void startConversionLibrary();
    void releaseConversionLibrary();

    // Releases the trusted store, the configuration store and the folders,
    // and closes the log last.
    void shutDown();

private:
    Settings settings_;
    std::string trustedCaFile_;
    bool conversionStarted_ = false;
    bool shutDown_ = false;
};

}  // namespace Norvik::veloris::signing
