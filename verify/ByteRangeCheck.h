#pragma once
// The /ByteRange of a signature against the file (ISO 32000-1, 12.8.1): the
// ranges start at byte 0, follow each other without overlap, leave out
// exactly the /Contents string ("<" up to ">") and nothing else, and stay
// inside the file. The signed bytes are then read from the file range by
// range with positioned reads, so a large document is never held whole.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/document/DocumentSource.h"
#include "verify/SignatureFields.h"
#include "verify/SignedBytes.h"

namespace Norvik::veloris::verify {

struct ByteRanges {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // offset and length, as usable (not negative)
    std::uint64_t coveredEnd = 0;  // where the last range ends (may lie past the file)
    std::vector<std::string> problems;  // empty when the ranges are as they should be
};

ByteRanges checkByteRanges(const SignatureField& field, const DocumentSource& source);

// The bytes of the ranges read from source; false when a range cannot be
// read whole. source must outlive every call.
SignedBytes rangesOf(std::shared_ptr<const DocumentSource> source,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges);

}  // namespace Norvik::veloris::verify
