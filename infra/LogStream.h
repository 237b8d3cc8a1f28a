#pragma once
// Process-wide message builder: compose a message piece by piece, then hand it
// to the Logger at the selected level. One builder per thread.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Norvik {

enum LogLevel : int {
    LOG_ERROR = 0,
    LOG_MESSAGE = 1,
    LOG_DEBUG = 2,
    LOG_IN_FUNCTION = 3,
    LOG_OUT_FUNCTION = 4,
    LOG_STACKTRACE = 5,
    LOG_WARNING = 6,
    LOG_RAW = 7,
};

class LogStream {
public:
    static LogStream& instance();
    static LogStream& error();    // selects level 0
    static LogStream& message();  // selects level 1
    static LogStream& debug();    // selects level 2

    LogStream& setLevel(int level);
    int level() const { return level_; }

    LogStream& operator<<(std::string_view text);
    LogStream& operator<<(const char* text);
    LogStream& operator<<(const std::string& text);
    LogStream& operator<<(bool flag);  // written as 0 or 1
    LogStream& operator<<(char c);
    LogStream& operator<<(int value);
    LogStream& operator<<(unsigned value);
    LogStream& operator<<(long value);
    LogStream& operator<<(unsigned long value);
    LogStream& operator<<(long long value);
    LogStream& operator<<(unsigned long long value);
    LogStream& operator<<(double value);  // six significant digits

    // Hands the buffered text to the Logger (subject to the verbosity gate)
    // and empties the buffer. An empty buffer writes nothing.
    void flush();

private:
    LogStream();
    int level_ = LOG_MESSAGE;
    std::ostringstream buffer_;
};

namespace detail {
template <typename... Args>
void logAt(int level, const Args&... args) {
    LogStream& s = LogStream::instance();
    s.setLevel(level);
    (s << ... << args);
    s.flush();
}
}  // namespace detail

// One complete line per call: logMessage("rawPdf: objects ", n);
template <typename... Args>
void logError(const Args&... args) { detail::logAt(LOG_ERROR, args...); }
template <typename... Args>
void logMessage(const Args&... args) { detail::logAt(LOG_MESSAGE, args...); }
template <typename... Args>
void logDebug(const Args&... args) { detail::logAt(LOG_DEBUG, args...); }

}  // namespace Norvik
