#pragma once
// One log line, built piece by piece by the thread that logs and handed to
// the Logger whole when the builder goes:
//
//     LogStream::message() << "rawPdf: objects " << n;   // written at the ';'
//     logMessage("rawPdf: objects ", n);                  // the same
//
// Any thread may log. Each line is an object of its own (nothing is shared
// between two lines), and the Logger appends it under its lock, so lines
// of several threads never mix and each thread's lines keep their order. A
// line finished after the Logger was closed (a worker that ends late during
// shutdown) is dropped.
//
// Numbers do not depend on the process locale: integers in decimal, doubles
// with six significant digits as printf's "%g" in the C locale, flags as 0
// or 1.

#include <string>
#include <string_view>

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
    explicit LogStream(int level = LOG_MESSAGE) : level_(level) {}
    // Writes what is still buffered.
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    static LogStream error() { return LogStream(LOG_ERROR); }
    static LogStream message() { return LogStream(LOG_MESSAGE); }
    static LogStream debug() { return LogStream(LOG_DEBUG); }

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
    LogStream& operator<<(double value);

    // Hands the text so far to the Logger as one line (subject to the
    // verbosity gate) and starts an empty one. An empty text writes nothing.
    void flush();

private:
    template <typename Number>
    LogStream& appendNumber(Number value);

    int level_;
    std::string text_;
};

namespace detail {
template <typename... Args>
void logAt(int level, const Args&... args) {
    LogStream line(level);
    (line << ... << args);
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
