#pragma once
// The signing engine as the rest of the program sees it: prepare the
// signature update of a document (invisible, or with a finished seal
// picture), have the digest signed elsewhere, embed the signature. Each
// preparation creates and releases its own engine object; nothing survives
// a call except its result.
//
// Two ways in. From a file (the signing path): prepareUpdate() reads only
// what the update needs through a DocumentSource and hands back the update
// alone; the caller copies the input, appends the update and finishes the
// digest (update/ByteRangeDigest.h). From bytes in memory: prepareDocument()
// hands back the whole output image.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Norvik::veloris {

class DocumentSource;
class PrefixDigest;
namespace vlpdf {
class SigImageObject;
}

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
    // The signing time written as /M; none: the system clock.
    std::optional<std::time_t> signingTime = std::nullopt;
    // The full name of an empty signature field of the document to sign
    // into (SignatureFields.h); empty: a new field of our own.
    std::string field = {};
    // A timestamp will be added to the signature (a field may require one).
    bool timestamped = false;
    // A document timestamp (ETSI.RFC3161): /Contents will hold a timestamp
    // token over the byte ranges instead of a CMS signature; invisible, no
    // /M and no texts.
    bool documentTimestamp = false;
};

struct PreparationResult {
    std::vector<std::uint8_t> hash;       // digest of the two byte ranges
    std::int32_t hashAlgorithm = 0;       // copy of the request's code
    std::int64_t contentsOffset = 0;      // file offset of the "<" of the /Contents placeholder
    std::int64_t contentsSpan = kDefaultContentsSpan;  // its length including "<" and ">"
    std::vector<std::uint8_t> fileImage;  // complete output file with the placeholder
};

// The signature update of a document read through a source: the bytes to
// append behind its unchanged inputLength bytes.
struct PreparedUpdate {
    std::vector<std::uint8_t> bytes;      // the update, /Contents placeholder included
    std::uint64_t inputLength = 0;        // the document's bytes it follows
    std::int32_t hashAlgorithm = 0;       // copy of the request's code
    std::int64_t contentsOffset = 0;      // file offset of the "<" of the /Contents placeholder
    std::int64_t contentsSpan = kDefaultContentsSpan;  // its length including "<" and ">"
};

// Negative status on failure (the engine status codes), 0 on success; the
// result is only written on success. appearance: the shared default
// instance (vlpdf::SigImageObject::defaultInstance()) for an invisible
// signature, else the finished seal picture with its place (its caller logs
// the signature's texts and the seal before the preparation).
int prepareUpdate(std::shared_ptr<const DocumentSource> source, const SignatureParameters& parameters,
                  const SigningRequest& request, const vlpdf::SigImageObject& appearance, PreparedUpdate& result);

// The same from the whole file in memory. The file bytes become the start
// of result.fileImage without a copy.
int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result);
int prepareDocument(std::vector<std::uint8_t> fileBytes, const SignatureParameters& parameters,
                    const SigningRequest& request, const vlpdf::SigImageObject& appearance,
                    PreparationResult& result);

// The same, continuing a digest begun over the first bytes of fileBytes
// (update/ByteRangeDigest.h), e.g. while the file was being read: only the
// bytes behind the prefix are hashed then. A prefix of another algorithm
// or longer than the first byte range is not used (the ranges are hashed
// whole), so the digest is always that of the two byte ranges.
int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, PreparationResult& result);
int prepareDocument(std::vector<std::uint8_t> fileBytes, PrefixDigest prefix, const SignatureParameters& parameters,
                    const SigningRequest& request, const vlpdf::SigImageObject& appearance,
                    PreparationResult& result);

// Writes the signature's hexadecimal form into the placeholder of fileImage
// (taken by value: move it in to avoid a copy) and gives the signed file in
// output. Negative status (nothing written) when the signature does not fit
// the placeholder of contentsSpan octets (the PreparationResult's).
int embedSignature(std::vector<std::uint8_t> fileImage, std::int64_t contentsOffset,
                   const std::vector<std::uint8_t>& signatureDer, std::vector<std::uint8_t>& output,
                   std::int64_t contentsSpan = kDefaultContentsSpan);

// The same into a prepared update, in place.
int embedSignature(PreparedUpdate& update, const std::vector<std::uint8_t>& signatureDer);

}  // namespace Norvik::veloris
