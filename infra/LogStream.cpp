/*
 * Accumulates one log line in text_ through the stream operators and hands it to the Logger at
 * level_ when flush runs. The destructor calls flush, so the line is written when the stream is
 * destroyed.
 */
#include "infra/LogStream.h"

#include "infra/Logger.h"

#include <charconv>
#include <type_traits>

namespace Norvik {

LogStream::~LogStream() {
    try {
        flush();
    } catch (...) {
        // A line that cannot be built or written (no memory) is lost; a
        // destructor must not throw.
    }
}

template <typename Number>
LogStream& LogStream::appendNumber(Number value) {
    // 32 characters hold any of these integer types, and a double printed with 6 significant
    // digits; a conversion that still fails appends nothing.
    char digits[32];
    std::to_chars_result result{};
    if constexpr (std::is_floating_point_v<Number>)
        result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    else
        result = std::to_chars(digits, digits + sizeof digits, value);
    if (result.ec == std::errc()) text_.append(digits, result.ptr);
    return *this;
}

LogStream& LogStream::operator<<(std::string_view text) { text_ += text; return *this; }
LogStream& LogStream::operator<<(const char* text) { if (text) text_ += text; return *this; }
LogStream& LogStream::operator<<(const std::string& text) { text_ += text; return *this; }
LogStream& LogStream::operator<<(bool flag) { text_ += flag ? '1' : '0'; return *this; }
LogStream& LogStream::operator<<(char c) { text_ += c; return *this; }
LogStream& LogStream::operator<<(int value) { return appendNumber(value); }
LogStream& LogStream::operator<<(unsigned value) { return appendNumber(value); }
LogStream& LogStream::operator<<(long value) { return appendNumber(value); }
LogStream& LogStream::operator<<(unsigned long value) { return appendNumber(value); }
LogStream& LogStream::operator<<(long long value) { return appendNumber(value); }
LogStream& LogStream::operator<<(unsigned long long value) { return appendNumber(value); }
LogStream& LogStream::operator<<(double value) { return appendNumber(value); }

void LogStream::flush() {
    // An empty text is not logged. Swapping text_ out empties it before logging, so a later flush
    // or the destructor does not write the same line again.
    if (text_.empty()) return;
    std::string line;
    line.swap(text_);
    Logger::log(line, level_);
}

}  // namespace Norvik
