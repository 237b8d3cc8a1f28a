/*
 * Sets up the process-wide settings, folders and log in the constructor and takes them down in
 * shutDown, closing the log last. The CA helpers derive the per-user file from the product data
 * folder's parent and the program's copy from the program data folder. loadTrustedCertificates
 * records the chosen path and loads it into the shared trusted store. The flags conversionStarted_
 * and shutDown_ make the start, release and shut-down steps safe to repeat, so the destructor can
 * finish after explicit calls.
 */
#include "signing/ApplicationSession.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "infra/AppFolders.h"
#include "infra/Config.h"
#include "infra/LogStream.h"
#include "infra/Logger.h"
#include "infra/Paths.h"
#include "render/ConversionLibrary.h"
#include "signing/ProgramDataFile.h"
#include "token/TrustedCertStore.h"

namespace Norvik::veloris::signing {

namespace {

constexpr const char* kProductName = "Veloris PDF";
constexpr const char* kLogFileName = "velorisPdf.log";
constexpr const char* kCaFileName = "CAs.pem";
constexpr std::uint32_t kLogLineLimit = 10000;

}  // namespace

ApplicationSession::ApplicationSession(std::string versionText, LogStart logStart) {
    registerSettings();
    storeDefaults();
    AppFolders& folders = AppFolders::instance();
    folders.registerLogFolder(kProductName, "Log/");
    const std::string logFolder = folders.logFolder();

    settings_.load(Config::instance());
    settings_.version = versionText;

    Logger& logger = Logger::instance();
    // Archiving at open happens only when the setting asks for it and the log is truncated; a
    // continued log is archived by line count instead.
    const bool rotateAtStart = settings_.logRotation && logStart == LogStart::truncate;
    logger.open(joinPath(logFolder, kLogFileName), rotateAtStart, logStart);
    logger.enabled = settings_.logging;
    logger.rotateByLines = settings_.logRotation;
    logger.lineLimit = kLogLineLimit;
    // A negative setting counts as 0 before the unsigned cast, so -3 keeps no archives instead of
    // a huge number.
    logger.archiveLimit = static_cast<std::uint32_t>(std::max(settings_.logArchives, 0));
    // The logger is configured first, so the banner obeys the logging setting.
    logMessage("START VELORISPDF V1.0 ", versionText);
    for (const std::string& removed : logger.pruneArchives())
        logMessage("velorisPdf: removed old log archive ", removed);
}

ApplicationSession::~ApplicationSession() {
    releaseConversionLibrary();
    shutDown();
}

void ApplicationSession::shutDown() {
    // A second call, such as the destructor's after an explicit shutDown, returns here.
    if (shutDown_) return;
    shutDown_ = true;
    TrustedCertStore::release();
    Config::close();
    AppFolders::close();
    // The log closes last so the earlier steps can still write to it.
    Logger::close();
}

void ApplicationSession::startConversionLibrary() {
    if (conversionStarted_) return;
    pdf2pdf_initGlobals();
    conversionStarted_ = true;
}

void ApplicationSession::releaseConversionLibrary() {
    if (!conversionStarted_) return;
    pdf2pdf_destroyGlobals();
    conversionStarted_ = false;
}

void ApplicationSession::initCrypto() {
    static std::once_flag once;
    // Only the first caller runs the initialisation; concurrent callers wait until it has
    // finished.
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr);
    });
}

std::string ApplicationSession::perUserCaFile() {
    std::string product = AppFolders::instance().productDataFolder();
    while (product.size() > 1 && (product.back() == '/' || product.back() == '\\')) product.pop_back();
    const std::filesystem::path maker = std::filesystem::path(product).parent_path();
    return joinPath(maker.string(), kCaFileName);
}

std::vector<std::string> ApplicationSession::verificationCaFiles() {
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overloads make an unreadable path count as absent instead of throwing, and a
    // path that appears twice is listed once.
    for (const std::string& file : {perUserCaFile(), programDataFile(kCaFileName)})
        if (std::filesystem::is_regular_file(file, error) &&
            std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    return files;
}

std::string ApplicationSession::provisionCaFile() {
    const std::string perUser = perUserCaFile();
    std::error_code error;
    if (std::filesystem::exists(perUser, error)) return perUser;
    logMessage("Did not find CAs.pem in %APPDATA%. Copy CAs.pem to %APPDATA%.");
    const std::string program = programDataFile(kCaFileName);
    // When the program's file is missing too, nothing is copied and the per-user path is still
    // returned.
    if (std::filesystem::exists(program, error)) {
        std::filesystem::copy_file(program, perUser, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            logError("Could not copy CAs.pem to %APPDATA%.");
            return {};
        }
    }
    return perUser;
}

std::string ApplicationSession::fallbackCaFile() {
    std::error_code error;
    if (std::filesystem::exists(perUserCaFile(), error)) return {};
    // Its result is ignored; the fallback is always the program's file once the per-user one was
    // missing.
    provisionCaFile();  // the same copy and log lines as at the first look
    return programDataFile(kCaFileName);
}

bool ApplicationSession::loadTrustedCertificates(const std::optional<std::string>& caFile) {
    // A given file is made absolute against the current directory before it is logged.
    const std::string path = caFile ? std::filesystem::absolute(*caFile).string() : provisionCaFile();
    logMessage(path);
    if (path.empty()) return false;
    // The path is recorded before loading, so it names the file even when loading fails.
    trustedCaFile_ = path;
    return TrustedCertStore::instance().loadTrustedFile(path);
}

bool ApplicationSession::addTrustedCertificates(const std::string& caFile) {
    return TrustedCertStore::instance().loadTrustedFile(caFile);
}

bool ApplicationSession::holdsTrustedCertificates() { return TrustedCertStore::instance().size() > 0; }

}  // namespace Norvik::veloris::signing
