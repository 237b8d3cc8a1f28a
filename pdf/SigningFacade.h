#pragma once
// The signing engine as the front ends see it: prepare a document (invisible
// or with a seal), have the digest signed elsewhere, embed the signature.
// Each preparation creates and releases its own engine object; nothing
// survives a call except the PreparationResult.

#include <cstdint>
#include <string>
#include <vector>

namespace Norvik::veloris {

struct SealDescriptor;
class PrefixDigest;

// Length of the /Contents string placeholder including "<" and ">": room
// for a CMS of 7680 octets as hexadecimal digits.
inline constexpr std::int32_t kDefaultContentsSpan = 15362;

// Texts of one signature, UTF-8. description is empty from the window.
class SignatureParameters {
public:
    SignatureParameters() = default;
    SignatureParameters(std::string signer, std::string location, std::string reason,
                        std::string description)
        : signer_(std::move(signer)), location_(std::move(location)), reason_(std::move(reason)),
          description_(std::move(description)) {}

    std::string signer() const { return signer_; }
    std::string location() const { return location_; }
    std::string reason() const { return reason_; }
    std::string description() const { return description_; }

private:
    std::string signer_;
    std::string location_;
    std::string reason_;
    std::string description_;
};

struct SigningRequest {
    std::int32_t kind = 2;           // 2 qualified, 1 otherwise; not read by the engine
    std::int32_t hashAlgorithm = 2;  // engine code: 2 = SHA-256, 4 = SHA-512
    bool qualified = true;           // /Filter veloris.ECDSA and the "Qualifizierte" field title
    // The /Contents placeholder: larger only when the CMS will carry more than
    // the card's signature (a timestamp token); an even length of at least
    // kDefaultContentsSpan.
    std::int32_t contentsSpan = kDefaultContentsSpan;
};

struct PreparationResult {
    std::vector<std::uint8_t> hash;       // digest of the two byte ranges
    std::int32_t hashAlgorithm = 0;       // copy of the request's code
    std::int64_t contentsOffset = 0;      // file offset of the "<" of the /Contents placeholder
    std::int64_t contentsSpan = kDefaultContentsSpan;  // its length including "<" and ">"
    std::vector<std::uint8_t> fileImage;  // complete output file with the placeholder
};

// Negative status on failure (the engine status codes), 0 on success; the
// result is only written on success. The file bytes become the start of
// result.fileImage: a buffer read with room to spare for the update (about
// 64 KiB, plus the seal picture for a visible signature) is extended in
// place instead of being copied. A seal that cannot be drawn gives
// PDFSEAL_ERROR.
int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result);

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                            const SigningRequest& request, const SealDescriptor& seal,
                            PreparationResult& result);

// The same, continuing a digest begun over the first bytes of fileBytes
// (pdf/ByteRangeDigest.h), e.g. while the file was being read: only the
// bytes behind the prefix are hashed then. A prefix of another algorithm
// or longer than the first byte range is not used (the ranges are hashed
// whole), so the digest is always that of the two byte ranges.
int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result);

int prepareDocumentWithSeal(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix,
                            const SignatureParameters& parameters, const SigningRequest& request,
                            const SealDescriptor& seal, PreparationResult& result);

// Writes the signature's hexadecimal form into the placeholder of fileImage
// (taken by value: move it in to avoid a copy) and gives the signed file in output. Negative status (nothing written) when
// the signature does not fit the placeholder of contentsSpan octets (the
// PreparationResult's).
int embedSignature(std::vector<std::uint8_t> fileImage, std::int64_t contentsOffset,
                   const std::vector<std::uint8_t>& signatureDer, std::vector<std::uint8_t>& output,
                   std::int64_t contentsSpan = kDefaultContentsSpan);

}  // namespace Norvik::veloris
