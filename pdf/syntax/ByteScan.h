#pragma once
// Bounded byte searches and scanf-like number reads over PDF text. Every
// function works on a std::string_view and an explicit end position, so no
// read can run past the object or buffer it was given. Numbers are read with
// std::from_chars: the process locale never matters.

#include <cstddef>
#include <optional>
#include <string_view>

namespace Norvik::veloris::scan {

inline constexpr std::size_t npos = std::string_view::npos;

// White space as the formatted-input functions skip it.
bool isSpace(char c);

// First occurrence of key that starts at or after from and ends at or before
// end (end is clamped to the text); npos when there is none.
std::size_t find(std::string_view text, std::string_view key, std::size_t from, std::size_t end);

bool startsWith(std::string_view text, std::size_t pos, std::string_view key);

// A read position inside [pos, end) of a text.
class Cursor {
public:
    Cursor(std::string_view text, std::size_t pos, std::size_t end);

    std::size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }

    // "%d": white space, an optional sign, at least one digit. Nothing is
    // consumed when no number follows or it does not fit a long long.
    std::optional<long long> readInt();

private:
    std::string_view text_;
    std::size_t pos_;
    std::size_t end_;
};

}  // namespace Norvik::veloris::scan
