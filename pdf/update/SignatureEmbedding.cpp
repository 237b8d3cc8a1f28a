// Writing the finished signature into the /Contents placeholder. The DER
// octets become upper-case hexadecimal; placeholder digits left over stay
// "0", which pads the signature with zero octets (ISO 32000-1, 12.8.1).

#include "infra/Hex.h"
#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"

namespace Norvik::veloris {

namespace {

// Writes the hexadecimal signature into the placeholder that opens at
// `contents` in bytes (`offset` is its position in the file, for the log).
int fillPlaceholder(std::vector<std::uint8_t>& bytes, std::int64_t contents, std::int64_t offset,
                    const std::vector<std::uint8_t>& signatureDer, std::int64_t contentsSpan) {
    const std::size_t span = contentsSpan >= kDefaultContentsSpan ? static_cast<std::size_t>(contentsSpan) : 0;
    const std::size_t digits = span - 2;
    if (span == 0 || contents < 0 || offset <= 0 || static_cast<std::uint64_t>(contents) + span > bytes.size() ||
        bytes[static_cast<std::size_t>(contents)] != '<' || bytes[static_cast<std::size_t>(contents) + span - 1] != '>') {
        logError("LibVelorisPdf: embedSignature: no signature placeholder at offset ", offset);
        return PDFOFFSET_ERROR;
    }
    // An empty signature is the signer's failure value; a too long one would
    // overwrite the ">" and what follows it.
    if (signatureDer.empty() || signatureDer.size() * 2 > digits) {
        logError("LibVelorisPdf: embedSignature: a signature of ", static_cast<unsigned long long>(signatureDer.size()),
                 " bytes does not fit the placeholder of ", static_cast<unsigned long long>(digits / 2), " bytes");
        return PDFSIGNATURESIZE_ERROR;
    }
    std::size_t at = static_cast<std::size_t>(contents) + 1;
    for (std::uint8_t byte : signatureDer) {
        bytes[at++] = static_cast<std::uint8_t>(hexDigit(byte >> 4));
        bytes[at++] = static_cast<std::uint8_t>(hexDigit(byte));
    }
    return PDF_OK;
}

}  // namespace

int embedSignature(std::vector<std::uint8_t> fileImage, std::int64_t contentsOffset,
                   const std::vector<std::uint8_t>& signatureDer, std::vector<std::uint8_t>& output,
                   std::int64_t contentsSpan) {
    const int status = fillPlaceholder(fileImage, contentsOffset, contentsOffset, signatureDer, contentsSpan);
    if (status == PDF_OK) output = std::move(fileImage);
    return status;
}

int embedSignature(PreparedUpdate& update, const std::vector<std::uint8_t>& signatureDer) {
    const std::int64_t inUpdate = update.contentsOffset - static_cast<std::int64_t>(update.inputLength);
    return fillPlaceholder(update.bytes, inUpdate, update.contentsOffset, signatureDer, update.contentsSpan);
}

}  // namespace Norvik::veloris
