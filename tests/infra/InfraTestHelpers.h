#pragma once
// Helpers for the infrastructure tests: scoped environment variables, a log
// opened on a temporary file, and a capture of the config error sink.

#include "infra/ConfigErrorSink.h"
#include "infra/Logger.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veloris::test {

// Sets (or with nullopt unsets) a variable; restores the old state.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readText(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The part of a log line after "YYYY-MM-DD HH:MM:SS", the 13-character
// level field and the space.
inline std::string messageOf(const std::string& line) {
    constexpr size_t kHead = 19 + 13 + 1;
    return line.size() >= kHead ? line.substr(kHead) : std::string();
}

// The process-wide log on a file in its own temporary folder, enabled.
class ScopedLog {
public:
    ScopedLog() : file_(dir_ / "test.log") {
        Norvik::Logger::instance().open(file_.string(), false);
        Norvik::Logger::instance().enabled = true;
    }
    ~ScopedLog() { Norvik::Logger::close(); }
    const std::filesystem::path& file() const { return file_; }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : readLines(file_)) out.push_back(messageOf(line));
        return out;
    }

private:
    TempDir dir_;
    std::filesystem::path file_;
};

// Collects every text sent to the config error sink while it lives.
class ErrorSinkCapture {
public:
    ErrorSinkCapture() {
        Norvik::setConfigErrorSink([this](const std::string& text) { messages.push_back(text); });
    }
    ~ErrorSinkCapture() { Norvik::setConfigErrorSink({}); }
    ErrorSinkCapture(const ErrorSinkCapture&) = delete;
    ErrorSinkCapture& operator=(const ErrorSinkCapture&) = delete;
    std::vector<std::string> messages;
};

}  // namespace veloris::test
