/*
 * Serves reads across a base source followed by an in-memory tail as one byte range: bytes below
 * the base's size come from base_, the rest from tail_.
 */
#include "longterm/AppendedSource.h"

#include <algorithm>

namespace Norvik::veloris::longterm {

std::optional<std::string> AppendedSource::read(std::uint64_t offset, std::size_t length) const {
    const std::uint64_t baseSize = base_->size();
    std::string out;
    if (offset < baseSize) {
        const std::size_t fromBase = static_cast<std::size_t>(std::min<std::uint64_t>(length, baseSize - offset));
        std::optional<std::string> head = base_->read(offset, fromBase);
        if (!head) return std::nullopt;
        out = std::move(*head);
        if (out.size() < fromBase) return out;  // the document ended early
    }
    // For offset 90, length 20 and a 100-byte base, 10 bytes come from the base, then at is 0 and
    // 10 tail bytes follow.
    const std::uint64_t at = std::max(offset, baseSize) - baseSize;
    if (at < tail_.size() && out.size() < length) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length - out.size(), tail_.size() - at));
        out.append(reinterpret_cast<const char*>(tail_.data() + at), take);
    }
    return out;
}

}  // namespace Norvik::veloris::longterm
