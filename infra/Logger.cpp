#include "infra/Logger.h"

#include "infra/Immortal.h"
#include "infra/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace Norvik {

namespace {

// The process's logger and the lock that keeps it alive: log() holds it for
// each line, instance() for creating the logger and close() for destroying
// it. (A plain mutex: with a reader-writer lock, threads that log without a
// pause could keep close() waiting for good.) Never destroyed, so a line
// that comes in while the process exits finds the lock and no logger.
struct Registry {
    std::mutex lock;
    std::unique_ptr<Logger> logger;
};

Registry& registry() {
    static Immortal<Registry> instance;
    return instance.get();
}

struct NameParts {
    std::string base;
    std::string extension;  // "log" or empty
};

// A name splits at its last ".log", else its last ".txt", else its last "."
// with at most four characters after it; archives always end in ".log".
// Only the file-name part is searched: a folder such as "~/.logs/" must not
// send the archives into its parent.
NameParts splitName(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    auto lastInName = [&](const char* what) {
        const size_t pos = name.rfind(what);
        return pos != std::string::npos && pos >= start ? pos : std::string::npos;
    };
    size_t pos = lastInName(".log");
    if (pos == std::string::npos) pos = lastInName(".txt");
    if (pos == std::string::npos) {
        const size_t dot = lastInName(".");
        if (dot != std::string::npos && name.size() - dot - 1 <= 4) pos = dot;
    }
    if (pos == std::string::npos) return {name, ""};
    return {name.substr(0, pos), "log"};
}

std::string joinName(const NameParts& parts, const std::string& suffix) {
    std::string name = parts.base + suffix;
    if (!parts.extension.empty()) name += "." + parts.extension;
    return name;
}

std::string timestampedName(const NameParts& parts, std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "_%Y-%m-%d_%H-%M-%S", &utc);
    return joinName(parts, stamp);
}

std::string numberedName(const NameParts& parts, unsigned n) {
    std::string suffix = "_";  // appended, not "_" + text: g++ 12 warns falsely (-Wrestrict) on that form
    suffix += std::to_string(n);
    return joinName(parts, suffix);
}

bool fileExists(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

std::string freeName(const std::string& wanted) {
    if (!fileExists(wanted)) return wanted;
    const NameParts parts = splitName(wanted);
    for (unsigned n = 0;; ++n) {
        std::string candidate = numberedName(parts, n);
        if (!fileExists(candidate)) return candidate;
    }
}


// Opens for writing with truncation (or for appending); the file is created
// (or reset to) owner-only because log lines hold names and paths.
int openOwnerOnly(const std::string& name, LogStart start = LogStart::truncate) {
    // Always appending: when a second start of the program truncates the
    // log this one writes, its next lines land at the new end instead of
    // at the old offset behind a run of zero bytes.
    const int mode = start == LogStart::append ? O_APPEND : O_TRUNC | O_APPEND;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

// Lines already in a log that is continued.
std::uint32_t countLines(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::uint32_t lines = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    }
    ::close(fd);
    return lines;
}

// The archives of a log: files beside it named <base>_<anything>.log, newest
// first (by modification time, then by name).
std::vector<std::string> archivesOf(const std::string& fileName) {
    const NameParts own = splitName(fileName);
    const std::filesystem::path base(own.base);
    const std::string prefix = base.filename().string() + "_";
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    std::error_code error;
    const std::filesystem::path folder = base.has_parent_path() ? base.parent_path() : std::filesystem::path(".");
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".log") || !entry.is_regular_file(error)) continue;
        found.emplace_back(entry.last_write_time(error), entry.path().string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<std::string> names;
    for (auto& [time, name] : found) names.push_back(std::move(name));
    return names;
}

bool copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = openOwnerOnly(to);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
}

// Archives live beside the log, so a rename is the move; the copy is only a
// fallback for file systems that refuse it.
void moveFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return;
    if (copyFile(from, to)) std::remove(from.c_str());
}

const char* levelName(int level) {
    switch (level) {
        case 0: return "ERROR";
        case 1: return "MESSAGE";
        case 2: return "DEBUG";
        case 3: return "IN FUNCTION";
        case 4: return "OUT FUNCTION";
        case 5: return "STACKTRACE";
        case 6: return "WARNING";
        default: return "MESSAGE";
    }
}

std::string formatLine(const std::string& text, int level, std::time_t now) {
    if (level == 7) return " " + text + "\n";
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char head[64];
    std::snprintf(head, sizeof head, "%s%13s ", stamp, levelName(level));
    return head + text + "\n";
}

bool mirrorRequested() {
    const char* v = std::getenv("VELORIS_LOG_STDERR");
    return v && std::string(v) == "1";
}

}  // namespace

std::time_t Logger::systemTime() { return std::time(nullptr); }

Logger& Logger::instance() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.logger) r.logger = std::unique_ptr<Logger>(new Logger());  // the constructor is private
    return *r.logger;
}

void Logger::log(const std::string& text, int level) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Logger* logger = r.logger.get();
    if (logger == nullptr || !logger->enabled) return;
    if (passesGate(level, logger->verbosity())) logger->write(text, level);
}

Logger::~Logger() {
    std::lock_guard<std::mutex> guard(lock_);
    closeFile();
}

bool Logger::passesGate(int level, int verbosity) {
    if (level == 0) return verbosity > 0;
    if (level == 2) return verbosity > 3;
    return verbosity > 2;
}

bool Logger::isOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fd_ >= 0;
}

std::uint32_t Logger::lineCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lineCount_;
}

std::uint32_t Logger::rotationIndex() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rotationIndex_;
}

std::string Logger::fileName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fileName_;
}

void Logger::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Logger::openTruncated() {
    closeFile();
    fd_ = openOwnerOnly(fileName_);
}

std::vector<std::string> Logger::pruneArchives() {
    std::lock_guard<std::mutex> guard(lock_);
    return pruneArchivesLocked();
}

std::vector<std::string> Logger::pruneArchivesLocked() {
    std::vector<std::string> removed;
    if (archiveLimit == 0 || fileName_.empty()) return removed;
    const std::vector<std::string> archives = archivesOf(fileName_);
    for (std::size_t i = archiveLimit; i < archives.size(); ++i)
        if (std::remove(archives[i].c_str()) == 0) removed.push_back(archives[i]);
    return removed;
}

void Logger::open(const std::string& fileName, bool rotateAtStart, LogStart start) {
    std::lock_guard<std::mutex> guard(lock_);
    verbosity_ = 5;
    lineCount_ = 0;
    lineLimit = 1000;
    rotationIndex_ = 0;
    mirrorToDebugger = true;

    fileName_ = splitName(fileName).extension.empty() ? fileName + ".log" : fileName;

    if (rotateAtStart) {
        closeFile();
        const std::time_t now = this->now();
        const NameParts own = splitName(fileName_);
        if (fileExists(fileName_)) copyFile(fileName_, freeName(timestampedName(own, now)));
        for (unsigned n = 0;; ++n) {
            const std::string numbered = numberedName(own, n);
            if (!fileExists(numbered)) break;
            moveFile(numbered, timestampedName(splitName(numbered), now));
        }
    }
    start_ = start;
    if (start == LogStart::append) {
        closeFile();
        lineCount_ = countLines(fileName_);
        fd_ = openOwnerOnly(fileName_, LogStart::append);
        return;
    }
    openTruncated();
}

void Logger::write(const std::string& text, int level) {
    if (!enabled) return;
    std::unique_lock<std::mutex> guard(lock_);
    if (fd_ < 0) return;
    if (rotateByLines && lineCount_ >= lineLimit) {
        // A continued log outlives the run, so its archives carry the time:
        // a later run's numbers would replace this run's archives.
        const std::string archive = start_ == LogStart::append
                                        ? freeName(timestampedName(splitName(fileName_), now()))
                                        : numberedName(splitName(fileName_), rotationIndex_);
        ++rotationIndex_;
        lineCount_ = 0;
        closeFile();
        // The archive takes the full file; an older archive of that name is
        // replaced. If neither rename nor copy works the lines are dropped
        // rather than letting the file grow without bound.
        if (std::rename(fileName_.c_str(), archive.c_str()) != 0) copyFile(fileName_, archive);
        openTruncated();
        for (const std::string& removed : pruneArchivesLocked()) {
            std::string text = "velorisPdf: removed old log archive ";
            text += removed;
            const std::string notice = formatLine(text, 1, now());
            writeAll(fd_, notice.data(), notice.size());
        }
    }
    const std::string line = formatLine(text, level, now());
    const bool mirror = mirrorToDebugger;
    guard.unlock();

    if (mirror && mirrorRequested()) std::fputs(line.c_str(), stderr);

    guard.lock();
    if (fd_ < 0) return;
    writeAll(fd_, line.data(), line.size());
    if (rotateByLines) ++lineCount_;
}

void Logger::close() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.logger) return;
    if (r.logger->verbosity_ > 3) r.logger->write("Destroy()", 2);
    r.logger->write("close LibLogging", 2);
    r.logger.reset();
}

}  // namespace Norvik
