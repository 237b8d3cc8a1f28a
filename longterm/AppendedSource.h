#pragma once
// A document followed by updates that exist only in memory so far: what
// the next update of the same run is prepared on, before anything is
// written. Reads of the document go to its own source.

#include <memory>
#include <vector>

#include "pdf/document/DocumentSource.h"

namespace Norvik::veloris::longterm {

class AppendedSource : public DocumentSource {
public:
    AppendedSource(std::shared_ptr<const DocumentSource> base, std::vector<std::uint8_t> tail)
        : base_(std::move(base)), tail_(std::move(tail)) {}

    std::uint64_t size() const override { return base_->size() + tail_.size(); }
    std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override;

private:
    std::shared_ptr<const DocumentSource> base_;
    std::vector<std::uint8_t> tail_;
};

}  // namespace Norvik::veloris::longterm
