#pragma once
// The text of one PDF object, copied out of the file or built for the
// update. Owned by whoever asked for it (std::unique_ptr). The buffer holds
// capacity + 1 bytes and every byte after the text is zero, so the text is
// always zero-terminated.

#include "infra/Uncopyable.h"

#include <optional>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

class pdfObject : private Uncopyable {
public:
    explicit pdfObject(int capacity);
    virtual ~pdfObject() = default;

    // Appends n bytes; -1 (and no change) when they do not fit, else n.
    int append(const char* bytes, int n);
    int append(std::string_view text);

    // Replaces the whole text; false (and no change) when it does not fit.
    bool assign(std::string_view text);

    // Position of the first occurrence of key lying completely inside the
    // text, searched from `from` when that lies inside the text, else from
    // the start.
    std::optional<int> find(std::string_view key, int from = 0) const;

    const char* data() const { return data_.data(); }
    int length() const { return length_; }
    int capacity() const { return capacity_; }
    std::string_view text() const { return {data_.data(), static_cast<std::size_t>(length_)}; }

private:
    std::vector<char> data_;
    int length_ = 0;
    int capacity_ = 0;
};

}  // namespace Norvik::veloris
