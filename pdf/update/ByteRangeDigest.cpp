// The byte-range digest and the preparation step that ends with it.

#include "pdf/update/ByteRangeDigest.h"

#include "infra/Base64.h"
#include "infra/LogStream.h"
#include "infra/OpenSslHandles.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfTools.h"

#include <new>

namespace Norvik::veloris {

namespace {

// Engine code 2 maps to SHA-256 and 4 to SHA-512; any other code gives nullptr, which makes
// PrefixDigest and DigestRun unusable.
const EVP_MD* digestOf(int engineCode) {
    return engineCode == engineSha256 ? EVP_sha256() : engineCode == engineSha512 ? EVP_sha512() : nullptr;
}

}  // namespace

// The OpenSSL context lives behind this struct, so the header only needs an incomplete type. The
// destructor and moves are defaulted below, where Context is complete.
struct PrefixDigest::Context {
    openssl::EvpMdCtxPtr md;
};

// context_ stays null, and ok() false, unless the algorithm is known and EVP_DigestInit_ex
// succeeded.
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

// A failing update drops the context, so this and every later call return false. length_ counts
// only bytes that were really digested; DigestRun later skips exactly that many.
bool PrefixDigest::update(std::span<const std::uint8_t> bytes) {
    if (!context_) return false;
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        context_.reset();
        return false;
    }
    length_ += bytes.size();
    return true;
}

// One digest over the byte ranges: it continues a usable prefix (one of the
// same algorithm over at most `room` leading bytes, taken over) or starts
// anew, is fed the rest and finished once.
class DigestRun {
public:
    // A prefix is taken over only when it is usable, has the same engine code and covers at most
    // `room` bytes. Moving its context out and resetting prefix->context_ leaves the prefix not
    // ok, so it cannot be used twice. Example: a prefix over 4096 bytes with room 30000 gives
    // covered 4096. A prefix over 40000 bytes is left untouched, and a fresh digest starts from
    // byte 0.
    DigestRun(int engineCode, PrefixDigest* prefix, std::uint64_t room) : md_(digestOf(engineCode)) {
        if (md_ == nullptr) return;
        if (prefix != nullptr && prefix->ok() && prefix->engineCode() == engineCode && prefix->length() <= room) {
            context_ = std::move(prefix->context_->md);
            prefix->context_.reset();
            covered_ = prefix->length();
            return;
        }
        context_.reset(EVP_MD_CTX_new());
        if (context_ && EVP_DigestInit_ex(context_.get(), md_, nullptr) != 1) context_.reset();
    }
    bool ok() const { return context_ != nullptr; }
    // Leading bytes the prefix already digested.
    std::uint64_t covered() const { return covered_; }
    // Once a feed fails the context is gone, and every later add() and finish() fail too.
    bool add(std::span<const std::uint8_t> bytes) {
        if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) context_.reset();
        return ok();
    }
    // The buffer is sized from the algorithm, 32 bytes for SHA-256 and 64 for SHA-512. A finalised
    // length that differs is rejected rather than returned short.
    std::optional<std::vector<std::uint8_t>> finish() {
        if (!context_) return std::nullopt;
        std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(md_)));
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
            return std::nullopt;
        return digest;
    }

private:
    const EVP_MD* md_;
    openssl::EvpMdCtxPtr context_;
    std::uint64_t covered_ = 0;
};

std::optional<std::vector<std::uint8_t>> byteRangeDigest(std::span<const std::uint8_t> file,
                                                         std::int64_t contentsOffset, int engineCode,
                                                         PrefixDigest* prefix, std::int64_t contentsSpan) {
    // The offset must be positive, the span at least pdfUpdate::contentsSpan, and both ranges must
    // lie inside the file. Example: with offset 30000 and span S, the ranges are [0, 30000) and
    // [30000 + S, end).
    if (contentsOffset <= 0 || contentsSpan < pdfUpdate::contentsSpan ||
        static_cast<std::uint64_t>(contentsOffset) + static_cast<std::uint64_t>(contentsSpan) > file.size()) {
        return std::nullopt;
    }
    const auto first = file.first(static_cast<std::size_t>(contentsOffset));
    const auto second = file.subspan(static_cast<std::size_t>(contentsOffset) + static_cast<std::size_t>(contentsSpan));
    DigestRun run(engineCode, prefix, first.size());
    // Since covered() is at most first.size(), the subspan is valid; only the bytes behind the
    // prefix are fed.
    if (!run.ok() || !run.add(first.subspan(static_cast<std::size_t>(run.covered()))) || !run.add(second))
        return std::nullopt;
    return run.finish();
}

std::optional<std::vector<std::uint8_t>> updateDigest(const DocumentSource& input, const PreparedUpdate& update,
                                                      PrefixDigest* prefix) {
    // The document is the first range's start, and the update's bytes follow it. contentsOffset
    // counts in that joined file, so it must fall inside the update, and the placeholder must end
    // by inputLength + bytes.size().
    if (input.size() != update.inputLength) return std::nullopt;
    const std::uint64_t contents = static_cast<std::uint64_t>(update.contentsOffset);
    if (update.contentsOffset <= static_cast<std::int64_t>(update.inputLength) || update.contentsSpan < kDefaultContentsSpan ||
        contents + static_cast<std::uint64_t>(update.contentsSpan) > update.inputLength + update.bytes.size()) {
        return std::nullopt;
    }
    DigestRun run(update.hashAlgorithm, prefix, update.inputLength);
    if (!run.ok()) return std::nullopt;
    // The rest of the document, in blocks.
    constexpr std::size_t block = std::size_t{1} << 20;
    // Reading starts behind what the prefix covered, in blocks of 1 MiB. A prefix over the whole
    // document skips the loop. An empty read is rejected, since `done` would never advance.
    for (std::uint64_t done = run.covered(); done < update.inputLength;) {
        auto bytes = input.read(done, static_cast<std::size_t>(std::min<std::uint64_t>(block, update.inputLength - done)));
        if (!bytes || bytes->empty() ||
            !run.add({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}))
            return std::nullopt;
        done += bytes->size();
    }
    const std::span<const std::uint8_t> bytes(update.bytes);
    // Example: with inputLength 50000 and contentsOffset 52000, `before` is the update's first
    // 2000 bytes, and `after` starts contentsSpan bytes later.
    const auto before = bytes.first(static_cast<std::size_t>(contents - update.inputLength));
    const auto after = bytes.subspan(before.size() + static_cast<std::size_t>(update.contentsSpan));
    if (!run.add(before) || !run.add(after)) return std::nullopt;
    return run.finish();
}

std::optional<std::vector<std::uint8_t>> signatureDigest(const DocumentSource& input, const PreparedUpdate& update,
                                                         PrefixDigest* prefix) {
    // Only codes 2 and 4 log a line here; any other code fails in updateDigest and is logged as an
    // error.
    if (update.hashAlgorithm == engineSha256) logDebug("PdfTools: calculating SHA256 hash");
    if (update.hashAlgorithm == engineSha512) logDebug("PdfTools: calculating SHA512 hash");
    auto digest = updateDigest(input, update, prefix);
    if (!digest) {
        logError("PdfTools: calculating the hash failed.");
        logError("finished with error code ", PDFHASH_ERROR);
        return std::nullopt;
    }
    logDebug("PdfTools: encode hash in base64");
    logDebug("PdfTools: calculated hash=", encodeBase64(*digest));
    logDebug("finished with error code ", PDF_OK);
    return digest;
}

int pdfTools::prepareUpdate(const SignatureParameters& parameters, const SigningRequest& request,
                            const vlpdf::SigImageObject& appearance, PreparedUpdate& update) {
    if (!fp_pdf) return PDFMEMORY_ERROR;
    // An earlier failure recorded in fp_pdf->status skips building, and is returned as it was.
    int status = fp_pdf->status;
    if (status == PDF_OK) {
        logDebug("PdfTools: creating qualified signature update");
        contentsSpan = request.contentsSpan;
        documentTimestamp = request.documentTimestamp;
        if (request.signingTime) {
            const std::time_t time = *request.signingTime;
            // The lambda captures the time by value, so the clock returns the requested signing
            // time on every call.
            signingClock = [time] { return time; };
        }
        status = request.field.empty() ? createSigUpdate(parameters, request.qualified, appearance)
                                       : createFieldSigUpdate(parameters, request, appearance);
        // A lookup found the cross-reference data disagreeing with the file,
        // or references that loop: whatever was built on it is not written.
        if (fp_pdf->raw && fp_pdf->raw->xrefDamaged()) {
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
    const pdfUpdate& upd = *fp_pdf->upd;
    // Only the first finalLength bytes of the update buffer belong to the update.
    const std::string_view bytes = upd.bytes().substr(0, static_cast<std::size_t>(upd.finalLength));
    try {
        update.bytes.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        return setStatus(PDFMEMORY_ERROR);
    }
    // These fields are filled only on success; updateDigest checks the source size against
    // inputLength before reading.
    update.inputLength = fp_pdf->raw->length();
    update.hashAlgorithm = request.hashAlgorithm;
    update.contentsOffset = upd.contentsPos;
    update.contentsSpan = upd.contentsLength;
    return PDF_OK;
}

int pdfTools::MobSig_getHash(const SignatureParameters& parameters, const SigningRequest& request,
                             PreparationResult& result, const vlpdf::SigImageObject& appearance, PrefixDigest* prefix) {
    PreparedUpdate update;
    if (int status = prepareUpdate(parameters, request, appearance, update); status != PDF_OK) return status;
    // The digest reads the document through its source before the owned bytes may be released
    // below. A prefix it uses is consumed here.
    auto digest = signatureDigest(fp_pdf->raw->source(), update, prefix);
    if (!digest) return setStatus(PDFHASH_ERROR);

    // The output: the input bytes (handed over when they were given to
    // load(), else read) and the update.
    std::vector<std::uint8_t> fileImage;
    try {
        // Only when the document is read from the bytes given to load() are they taken over; any
        // other source is read back whole, and a short read fails.
        if (ownedBytes_ && &fp_pdf->raw->source() == ownedBytes_.get()) {
            fileImage = ownedBytes_->release();
        } else {
            auto input = fp_pdf->raw->source().read(0, static_cast<std::size_t>(update.inputLength));
            if (!input || input->size() != update.inputLength) return setStatus(PDFPARSE_ERROR);
            fileImage.assign(input->begin(), input->end());
        }
        fileImage.reserve(fileImage.size() + update.bytes.size());
        fileImage.insert(fileImage.end(), update.bytes.begin(), update.bytes.end());
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        return setStatus(PDFMEMORY_ERROR);
    }
    // `result` is written only here, so every failing return above leaves it unchanged.
    result.hash = std::move(*digest);
    result.hashAlgorithm = request.hashAlgorithm;
    result.contentsOffset = update.contentsOffset;
    result.contentsSpan = update.contentsSpan;
    result.fileImage = std::move(fileImage);
    return PDF_OK;
}

}  // namespace Norvik::veloris
