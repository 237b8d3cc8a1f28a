#pragma once
// The digest a PDF signature covers: the whole file except the /Contents
// string, i.e. the two byte ranges [0, contentsOffset) and
// [contentsOffset + 15362, end) (ISO 32000-1, 12.8.1).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"

namespace Norvik::veloris {

// Engine codes of the digest algorithm in a SigningRequest.
inline constexpr int engineSha256 = 2;
inline constexpr int engineSha512 = 4;

// A digest begun over the first bytes of a file, fed in order (e.g. by a
// thread that follows the reading of the file). The update is appended
// behind the original bytes, so the input is the start of the first byte
// range and its digest need not wait for the update. Whoever feeds it
// promises that the bytes fed are exactly the first length() bytes of the
// file image later handed to the engine with it.
class PrefixDigest {
public:
    // Not usable (ok() false) for a code other than 2 or 4.
    explicit PrefixDigest(int engineCode);
    ~PrefixDigest();
    PrefixDigest(PrefixDigest&&) noexcept;
    PrefixDigest& operator=(PrefixDigest&&) noexcept;

    // False once a digest computation failed; later calls do nothing then.
    bool update(std::span<const std::uint8_t> bytes);
    bool ok() const;
    int engineCode() const { return engineCode_; }
    std::uint64_t length() const { return length_; }

private:
    friend class DigestRun;  // takes the context over
    struct Context;
    std::unique_ptr<Context> context_;
    int engineCode_ = 0;
    std::uint64_t length_ = 0;
};

// Digest of the two ranges, read in place; none for an algorithm code other
// than 2 or 4, an offset whose ranges do not lie in the file, or a failing
// digest computation. With a usable prefix of the same algorithm that ends
// inside the first range, only the bytes behind it are hashed (the prefix is
// used up); otherwise the whole ranges are. contentsSpan: the length of the
// /Contents placeholder left out between the ranges.
std::optional<std::vector<std::uint8_t>> byteRangeDigest(std::span<const std::uint8_t> file,
                                                         std::int64_t contentsOffset, int engineCode,
                                                         PrefixDigest* prefix = nullptr,
                                                         std::int64_t contentsSpan = kDefaultContentsSpan);

// Digest of the two ranges of the document (read through input) followed by
// its update. With a usable prefix of the same algorithm over the first
// bytes of the document (all of them on the signing path, where the digest
// followed the copy), only the rest is read and hashed; otherwise the whole
// document is. None for a failing read or digest computation.
std::optional<std::vector<std::uint8_t>> updateDigest(const DocumentSource& input, const PreparedUpdate& update,
                                                      PrefixDigest* prefix = nullptr);

// The same with the engine's log lines of the digest step ("PdfTools:
// calculating SHA256 hash", the digest in base64, a failure at ERROR).
std::optional<std::vector<std::uint8_t>> signatureDigest(const DocumentSource& input, const PreparedUpdate& update,
                                                         PrefixDigest* prefix = nullptr);

}  // namespace Norvik::veloris
