#include "infra/Logger.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace Norvik {

namespace {

// Guards creation of the logger and the whole of close().
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<Logger>& registered() {
    static std::unique_ptr<Logger> logger;
    return logger;
}

struct NameParts {
    std::string base;
    std::string extension;  // "log" or empty
};

// A name splits at its last ".log", else its last ".txt", else its last "."
// with at most four characters after it; archives always end in ".log".
NameParts splitName(const std::string& name) {
    size_t pos = name.rfind(".log");
    if (pos == std::string::npos) pos = name.rfind(".txt");
    if (pos == std::string::npos) {
        const size_t dot = name.rfind('.');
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

std::string timestampedName(const NameParts& parts) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "_%Y-%m-%d_%H-%M-%S", &utc);
    return joinName(parts, stamp);
}

std::string numberedName(const NameParts& parts, unsigned n) {
    return joinName(parts, "_" + std::to_string(n));
}

bool fileExists(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string freeName(const std::string& wanted) {
    if (!fileExists(wanted)) return wanted;
    const NameParts parts = splitName(wanted);
    for (unsigned n = 0;; ++n) {
        std::string candidate = numberedName(parts, n);
        if (!fileExists(candidate)) return candidate;
    }
}

bool copyFile(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    if (ok) chmod(to.c_str(), S_IRUSR | S_IWUSR);
    return ok;
}

void moveFile(const std::string& from, const std::string& to) {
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

std::string formatLine(const std::string& text, int level) {
    if (level == 7) return " " + text + "\n";
    const std::time_t now = std::time(nullptr);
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

struct LoggerAccess {
    // Log files hold names and paths: readable by their owner only.
    static void openTruncated(Logger& l) {
        l.file_.close();
        l.file_.clear();
        const mode_t old = umask(0077);
        l.file_.open(l.fileName_, std::ios::out | std::ios::trunc | std::ios::binary);
        umask(old);
        if (l.file_.is_open()) chmod(l.fileName_.c_str(), S_IRUSR | S_IWUSR);
    }
};

Logger& Logger::instance() {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& logger = registered();
    if (!logger) logger.reset(new Logger());
    return *logger;
}

bool Logger::passesGate(int level, int verbosity) {
    if (level == 0) return verbosity > 0;
    if (level == 2) return verbosity > 3;
    return verbosity > 2;
}

bool Logger::isOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return file_.is_open();
}

void Logger::open(const std::string& fileName, bool rotateAtStart) {
    std::lock_guard<std::mutex> guard(lock_);
    verbosity_ = 5;
    lineCount_ = 0;
    lineLimit = 1000;
    rotationIndex_ = 0;
    mirrorToDebugger = true;

    const NameParts parts = splitName(fileName);
    fileName_ = parts.extension.empty() ? fileName + ".log" : fileName;

    if (rotateAtStart) {
        const NameParts own = splitName(fileName_);
        if (fileExists(fileName_)) copyFile(fileName_, freeName(timestampedName(own)));
        for (unsigned n = 0;; ++n) {
            const std::string numbered = numberedName(own, n);
            if (!fileExists(numbered)) break;
            moveFile(numbered, timestampedName(splitName(numbered)));
        }
    }
    LoggerAccess::openTruncated(*this);
}

void Logger::write(const std::string& text, int level) {
    if (!enabled) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!file_.is_open()) return;
    }
    if (rotateByLines && lineCount_ >= lineLimit) {
        const std::string archive = numberedName(splitName(fileName_), rotationIndex_);
        ++rotationIndex_;
        lineCount_ = 0;
        std::lock_guard<std::mutex> guard(lock_);
        file_.close();
        std::remove(archive.c_str());
        copyFile(fileName_, archive);
        LoggerAccess::openTruncated(*this);
    }
    const std::string line = formatLine(text, level);
    if (mirrorToDebugger && mirrorRequested()) {
        std::fputs(line.c_str(), stderr);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_.is_open()) return;
    file_ << line;
    file_.flush();
    if (rotateByLines) ++lineCount_;
}

void Logger::close() {
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& logger = registered();
    if (!logger) return;
    if (logger->verbosity_ > 3) logger->write("Destroy()", 2);
    logger->write("close LibLogging", 2);
    {
        std::lock_guard<std::mutex> guard(logger->lock_);
        logger->file_.close();
    }
    logger.reset();
}

}  // namespace Norvik
