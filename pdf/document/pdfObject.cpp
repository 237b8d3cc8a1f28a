/*
 * Keeps one PDF object's text in a buffer fixed at construction, one byte larger than the capacity
 * and zero-filled; append and assign refuse text that would not fit, so the text stays
 * zero-terminated.
 */
#include "pdf/document/pdfObject.h"

#include "pdf/syntax/ByteScan.h"

#include <algorithm>
#include <cstring>

namespace Norvik::veloris {

pdfObject::pdfObject(int capacity)
    : data_(static_cast<std::size_t>(std::max(capacity, 0)) + 1, '\0'), capacity_(std::max(capacity, 0)) {}

int pdfObject::append(const char* bytes, int n) {
    // Comparing n with capacity_ - length_ rather than adding avoids int overflow; with capacity
    // 10 and length 8, n 3 is refused and n 2 fits.
    if (n < 0 || n > capacity_ - length_) return -1;
    if (n > 0) std::memcpy(data_.data() + length_, bytes, static_cast<std::size_t>(n));
    length_ += n;
    return n;
}

int pdfObject::append(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(capacity_)) return -1;
    return append(text.data(), static_cast<int>(text.size()));
}

bool pdfObject::assign(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(capacity_)) return false;
    // Zeroing the whole buffer clears the tail left by a longer earlier text.
    std::fill(data_.begin(), data_.end(), '\0');
    std::memcpy(data_.data(), text.data(), text.size());
    length_ = static_cast<int>(text.size());
    return true;
}

std::optional<int> pdfObject::find(std::string_view key, int from) const {
    std::size_t start = (from > 0 && from < length_) ? static_cast<std::size_t>(from) : 0;
    std::size_t hit = scan::find(text(), key, start, static_cast<std::size_t>(length_));
    if (hit == scan::npos) return std::nullopt;
    return static_cast<int>(hit);
}

}  // namespace Norvik::veloris
