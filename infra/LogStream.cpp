#include "infra/LogStream.h"

#include "infra/Logger.h"

#include <locale>

namespace Norvik {

LogStream::LogStream() {
    // Numbers in the log never depend on the user's locale.
    buffer_.imbue(std::locale::classic());
}

LogStream& LogStream::instance() {
    // One builder per thread: the window's verification of a document logs
    // from its own thread while the GUI thread goes on (the Logger writes
    // each finished line under its lock).
    thread_local LogStream stream;
    return stream;
}

LogStream& LogStream::error() { return instance().setLevel(LOG_ERROR); }
LogStream& LogStream::message() { return instance().setLevel(LOG_MESSAGE); }
LogStream& LogStream::debug() { return instance().setLevel(LOG_DEBUG); }

LogStream& LogStream::setLevel(int level) {
    level_ = level;
    return *this;
}

LogStream& LogStream::operator<<(std::string_view text) { buffer_ << text; return *this; }
LogStream& LogStream::operator<<(const char* text) { buffer_ << (text ? text : ""); return *this; }
LogStream& LogStream::operator<<(const std::string& text) { buffer_ << text; return *this; }
LogStream& LogStream::operator<<(bool flag) { buffer_ << (flag ? 1 : 0); return *this; }
LogStream& LogStream::operator<<(char c) { buffer_ << c; return *this; }
LogStream& LogStream::operator<<(int value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(unsigned value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(long value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(unsigned long value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(long long value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(unsigned long long value) { buffer_ << value; return *this; }
LogStream& LogStream::operator<<(double value) { buffer_ << value; return *this; }

void LogStream::flush() {
    std::string text = buffer_.str();
    if (text.empty()) return;
    Logger& logger = Logger::instance();
    if (Logger::passesGate(level_, logger.verbosity())) {
        logger.write(text, level_);
    }
    buffer_.str(std::string());
    buffer_.clear();
}

}  // namespace Norvik
