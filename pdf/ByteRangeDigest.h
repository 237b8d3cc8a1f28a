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
    friend std::optional<std::vector<std::uint8_t>> byteRangeDigest(std::span<const std::uint8_t>, std::int64_t,
                                                                    int, PrefixDigest*, std::int64_t);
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

class pdfTools;
class SignatureParameters;
struct SigningRequest;
struct PreparationResult;
namespace vlpdf {
class SigImageObject;
}

// pdfTools::MobSig_getHash continuing the given prefix digest of the loaded
// file (same results, same log lines).
int signatureHashWithPrefix(pdfTools& tools, const SignatureParameters& parameters, const SigningRequest& request,
                            PreparationResult& result, const vlpdf::SigImageObject& appearance,
                            PrefixDigest* prefix);

}  // namespace Norvik::veloris
