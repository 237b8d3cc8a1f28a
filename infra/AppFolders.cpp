/*
 * Works out the folders the program uses from the running executable's path and environment
 * variables, and keeps them in one lazily created object that instance() hands out and close()
 * destroys. The constructor computes the module, user, all-users and temp folders once, so
 * environment changes are seen only after close() and a new instance(). logFolder() returns an
 * empty string until registerLogFolder() has run. logFolder() and productDataFolder() create their
 * folder on every call and ignore creation errors.
 */
#include "infra/AppFolders.h"

#include "infra/HomeFolder.h"
#include "infra/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace Norvik {

namespace {

constexpr const char* kMakerFolder = "Norvik GmbH";
constexpr const char* kProductFolder = "Veloris PDF";

// Holds the single object; instance() and close() touch it only while holding registryMutex().
std::unique_ptr<AppFolders>& registered() {
    static std::unique_ptr<AppFolders> folders;
    return folders;
}

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// An unset and an empty variable mean the same here.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG base-directory variables count only when they hold an absolute path.
std::string xdgValue(const char* name) {
    std::string v = envValue(name);
    return !v.empty() && v.front() == '/' ? v : std::string();
}

std::string executablePath() {
    // readlink adds no terminator and cuts a path that does not fit, so a result that fills the
    // whole buffer is treated as cut and the buffer is doubled. Buffers from 4096 bytes up to 1
    // MiB are tried; after that, or on any readlink error, the path is empty.
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

// The folder part of a path, ending with "/"; a path ending with "/" loses
// its last folder; a path without "/" stays whole.
std::string folderOf(const std::string& path) {
    if (path.empty()) return {};
    size_t cut = path.rfind('/');
    if (cut != std::string::npos && cut + 1 == path.size()) {
        // For "/a/b/" the slash at index 4 is skipped and the one at index 2 gives "/a/"; a lone
        // "/" finds no earlier slash and is returned whole.
        cut = cut == 0 ? std::string::npos : path.rfind('/', cut - 1);
    }
    if (cut == std::string::npos) return path;
    return path.substr(0, cut + 1);
}

std::string userDataFolder() {
    std::string folder = envValue("APPDATA");
    // APPDATA is used as it stands, without the absolute-path check that XDG_DATA_HOME gets.
    if (folder.empty()) folder = xdgValue("XDG_DATA_HOME");
    if (folder.empty()) {
        const std::string home = homeFolder();
        // Stays empty when no home folder is found; productDataFolder() then falls back to a
        // folder relative to the working folder.
        if (!home.empty()) folder = joinPath(joinPath(home, ".local"), "share");
    }
    return folder;
}

std::string commonDataFolder() {
    const std::string dirs = envValue("XDG_DATA_DIRS");
    size_t start = 0;
    // The `<=` lets the entry after the last colon be examined, and empty or relative entries are
    // skipped. "a::/opt/share" gives "/opt/share". An unset variable is one empty entry and ends
    // at "/usr/share".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string entry = dirs.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') return entry;
        start = end + 1;
    }
    return "/usr/share";
}

std::string tempFolder() {
    std::string folder = envValue("TEMP");
    if (folder.empty()) folder = envValue("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    return folder;
}

void createFolders(const std::string& path) {
    std::error_code ec;
    // Failures land in ec and are dropped, so a folder that cannot be made shows up only when
    // something is written there.
    std::filesystem::create_directories(path, ec);
}

}  // namespace

// userFolder_ is built from userDataFolder_, which is declared and so set before it; the qualified
// call picks the free helper over the member accessor named tempFolder().
AppFolders::AppFolders()
    : moduleFolder_(folderOf(executablePath())),
      userDataFolder_(userDataFolder()),
      userFolder_(joinPath(userDataFolder_, kMakerFolder)),
      commonFolder_(joinPath(commonDataFolder(), kMakerFolder)),
      tempFolder_(Norvik::tempFolder()) {}

AppFolders& AppFolders::instance() {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& folders = registered();
    // A plain new is used because the constructor is private, which make_unique cannot reach.
    if (!folders) folders.reset(new AppFolders());
    return *folders;
}

void AppFolders::close() {
    std::lock_guard<std::mutex> guard(registryMutex());
    // References returned earlier by instance() must not be used after this; the next instance()
    // reads the environment again.
    registered().reset();
}

void AppFolders::registerLogFolder(const std::string& productName, const std::string& subfolder) {
    productName_ = productName;
    logEntry_.baseKind = UserFolder;
    logEntry_.name = subfolder;
    // "Log\Daily" becomes "Log/Daily", so the name can be joined like any other relative path.
    for (char& c : logEntry_.name) {
        if (c == '\\') c = '/';
    }
    logRegistered_ = true;
}

const std::string& AppFolders::baseFolder(int baseKind) const {
    switch (baseKind) {
        case UserFolder: return userFolder_;
        case CommonFolder: return commonFolder_;
        case ModuleFolder: return moduleFolder_;
        default: return tempFolder_;
    }
}

std::string AppFolders::logFolder() const {
    if (!logRegistered_) return {};
    std::string path = baseFolder(logEntry_.baseKind);
    // An empty product name or subfolder adds no level: with "Viewer" and "Log/" the path is the
    // user folder, then "Viewer", then "Log/".
    if (!productName_.empty()) path = joinPath(path, productName_);
    if (!logEntry_.name.empty()) path = joinPath(path, logEntry_.name);
    createFolders(path);
    return path;
}

std::string AppFolders::productDataFolder() const {
    std::error_code ec;
    std::string path;
    // The error_code form returns false instead of throwing when the folder is missing or cannot
    // be examined.
    if (!userDataFolder_.empty() && std::filesystem::is_directory(userDataFolder_, ec)) {
        path = joinPath(joinPath(userDataFolder_, kMakerFolder), kProductFolder);
    } else {
        path = kProductFolder;
    }
    createFolders(path);
    return path;
}

}  // namespace Norvik
