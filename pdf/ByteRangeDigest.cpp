// The byte-range digest and the preparation step that ends with it.

#include "pdf/ByteRangeDigest.h"

#include "infra/Base64.h"
#include "infra/LogStream.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"
#include "infra/OpenSslHandles.h"

#include <new>

namespace Norvik::veloris {

namespace {

// Maps the two engine codes to OpenSSL digests; any other code gives null, which the PrefixDigest
// constructor turns into a prefix that is not ok() and byteRangeDigest turns into nullopt, so an
// unknown algorithm fails before any hashing starts.
const EVP_MD* digestOf(int engineCode) {
    return engineCode == engineSha256 ? EVP_sha256() : engineCode == engineSha512 ? EVP_sha512() : nullptr;
}

}  // namespace

// Keeps the OpenSSL context behind a pointer so the header needs no OpenSSL types;
// byteRangeDigest, a friend, moves the context out of it.
struct PrefixDigest::Context {
    openssl::EvpMdCtxPtr md;
};

// On an unknown code, a failed allocation or a failed init, context_ stays null and ok() reports
// false, while engineCode_ is still recorded.
PrefixDigest::PrefixDigest(int engineCode) : engineCode_(engineCode) {
    const EVP_MD* md = digestOf(engineCode);
    if (md == nullptr) return;
    auto context = std::make_unique<Context>();
    context->md.reset(EVP_MD_CTX_new());
    if (context->md && EVP_DigestInit_ex(context->md.get(), md, nullptr) == 1) context_ = std::move(context);
}

PrefixDigest::~PrefixDigest() = default;
PrefixDigest::PrefixDigest(PrefixDigest&&) noexcept = default;
PrefixDigest& PrefixDigest::operator=(PrefixDigest&&) noexcept = default;

bool PrefixDigest::ok() const { return context_ != nullptr; }

// A failed update drops the context, so every later update returns false and byteRangeDigest no
// longer takes the prefix over; length_ grows only by bytes hashed successfully, and it marks
// where byteRangeDigest resumes in the first range.
bool PrefixDigest::update(std::span<const std::uint8_t> bytes) {
    if (!context_) return false;
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        context_.reset();
        return false;
    }
    length_ += bytes.size();
    return true;
}

std::optional<std::vector<std::uint8_t>> byteRangeDigest(std::span<const std::uint8_t> file,
                                                         std::int64_t contentsOffset, int engineCode,
                                                         PrefixDigest* prefix, std::int64_t contentsSpan) {
    const EVP_MD* md = digestOf(engineCode);
    if (md == nullptr) return std::nullopt;
    // The first range must be non-empty, the placeholder no shorter than pdfUpdate::contentsSpan,
    // and both must fit into the file: a 100000-byte file with offset 40000 and span 15362 leaves
    // a second range of 44638 bytes starting at 55362. The sum is taken in 64 bits, so a huge
    // offset cannot wrap around.
    if (contentsOffset <= 0 || contentsSpan < pdfUpdate::contentsSpan ||
        static_cast<std::uint64_t>(contentsOffset) + static_cast<std::uint64_t>(contentsSpan) > file.size()) {
        return std::nullopt;
    }
    auto first = file.first(static_cast<std::size_t>(contentsOffset));
    const auto second = file.subspan(static_cast<std::size_t>(contentsOffset) + static_cast<std::size_t>(contentsSpan));
    openssl::EvpMdCtxPtr context;
    // The prefix is taken over only when it is usable, uses the same algorithm and is no longer
    // than the first range; its context is moved out and reset, so one prefix serves one digest.
    // For example, a prefix of 30000 bytes with offset 40000 leaves only bytes 30000 to 39999 of
    // the first range to hash. In every other case a fresh context hashes both ranges whole.
    if (prefix != nullptr && prefix->ok() && prefix->engineCode() == engineCode &&
        prefix->length() <= first.size()) {
        context = std::move(prefix->context_->md);
        prefix->context_.reset();
        first = first.subspan(static_cast<std::size_t>(prefix->length()));
    } else {
        context.reset(EVP_MD_CTX_new());
        if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return std::nullopt;
    }
    // Sized from the algorithm, 32 bytes for SHA-256 and 64 for SHA-512; a final length that
    // differs from this counts as a failure.
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (!context || EVP_DigestUpdate(context.get(), first.data(), first.size()) != 1 ||
        EVP_DigestUpdate(context.get(), second.data(), second.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

// Builds the signature update, joins it behind the file's bytes into one image and digests that
// image around the /Contents placeholder; the image, digest and placeholder position go into
// result for the later embedding. Any failure also becomes the document's status.
int signatureHashWithPrefix(pdfTools& tools, const SignatureParameters& parameters, const SigningRequest& request,
                            PreparationResult& result, const vlpdf::SigImageObject& appearance,
                            PrefixDigest* prefix) {
    pdfDocument* document = tools.document();
    if (document == nullptr) return PDFMEMORY_ERROR;
    // Stores each status in the document as well, so later calls on the same document see the
    // failure.
    const auto setStatus = [document](int status) { return document->status = status; };
    int status = document->status;
    if (status == PDF_OK) {
        logDebug("PdfTools: creating qualified signature update");
        tools.contentsSpan = request.contentsSpan;
        status = tools.createSigUpdate(parameters, request.qualified, appearance);
        // A lookup found the cross-reference data disagreeing with the file:
        // whatever was built on it is not written.
        if (document->raw && document->raw->xrefDamaged()) {
            logError("PdfTools: the cross-reference data does not match the objects of the file");
            status = PDFXREFDAMAGED_ERROR;
        }
        status = setStatus(status);
        logDebug("PdfTools: create signature status : ", status);
    }
    if (status != PDF_OK) {
        logDebug("finished with error code ", status);
        return status;
    }

    // The output: the input bytes (handed over, not copied) and the update.
    const pdfUpdate& upd = *document->upd;
    std::vector<std::uint8_t> fileImage;
    try {
        fileImage = document->raw->releaseData();
        // Only the first finalLength bytes of the update buffer belong to the image. Because the
        // image is the original file followed by the update, a prefix digest of the original bytes
        // is a valid start of the first range.
        const std::string_view update = upd.bytes().substr(0, static_cast<std::size_t>(upd.finalLength));
        fileImage.reserve(fileImage.size() + update.size());
        fileImage.insert(fileImage.end(), update.begin(), update.end());
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        return setStatus(PDFMEMORY_ERROR);
    }

    if (request.hashAlgorithm == engineSha256) logDebug("PdfTools: calculating SHA256 hash");
    if (request.hashAlgorithm == engineSha512) logDebug("PdfTools: calculating SHA512 hash");
    // upd.contentsPos and contentsLength place the placeholder within the joined image; a matching
    // prefix lets the hashing resume where it stopped, and it uses up the prefix.
    auto digest = byteRangeDigest(fileImage, upd.contentsPos, request.hashAlgorithm, prefix, upd.contentsLength);
    if (!digest) {
        logError("PdfTools: calculating the hash failed.");
        status = setStatus(PDFHASH_ERROR);
        logError("finished with error code ", status);
        return status;
    }
    logDebug("PdfTools: encode hash in base64");
    logDebug("PdfTools: calculated hash=", encodeBase64(*digest));
    logDebug("finished with error code ", status);

    // result is filled only on success; the image is moved in last, after the digest over it has
    // been taken.
    result.hash = std::move(*digest);
    result.hashAlgorithm = request.hashAlgorithm;
    result.contentsOffset = upd.contentsPos;
    result.contentsSpan = upd.contentsLength;
    result.fileImage = std::move(fileImage);
    return PDF_OK;
}

// The same preparation with no prefix, so both ranges are hashed in full; a document that is not
// loaded gives PDFMEMORY_ERROR.
int pdfTools::MobSig_getHash(const SignatureParameters& parameters, const SigningRequest& request,
                             PreparationResult& result, const vlpdf::SigImageObject& appearance) {
    if (!fp_pdf) return PDFMEMORY_ERROR;
    return signatureHashWithPrefix(*this, parameters, request, result, appearance, nullptr);
}

}  // namespace Norvik::veloris
