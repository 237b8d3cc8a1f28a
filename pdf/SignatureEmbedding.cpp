// Writing the finished signature into the /Contents placeholder. The DER
// octets become upper-case hexadecimal; placeholder digits left over stay
// "0", which pads the signature with zero octets (ISO 32000-1, 12.8.1).

#include "infra/Hex.h"
#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/pdfUpdate.h"

namespace Norvik::veloris {

int embedSignature(std::vector<std::uint8_t> fileImage, std::int64_t contentsOffset,
                   const std::vector<std::uint8_t>& signatureDer, std::vector<std::uint8_t>& output,
                   std::int64_t contentsSpan) {
    const std::size_t span = contentsSpan >= kDefaultContentsSpan ? static_cast<std::size_t>(contentsSpan) : 0;
    const std::size_t digits = span - 2;
    if (span == 0 || contentsOffset <= 0 || static_cast<std::uint64_t>(contentsOffset) + span > fileImage.size() ||
        fileImage[static_cast<std::size_t>(contentsOffset)] != '<' ||
        fileImage[static_cast<std::size_t>(contentsOffset) + span - 1] != '>') {
        logError("LibVelorisPdf: embedSignature: no signature placeholder at offset ", contentsOffset);
        return PDFOFFSET_ERROR;
    }
    // An empty signature is the signer's failure value; a too long one would
    // overwrite the ">" and what follows it.
    if (signatureDer.empty() || signatureDer.size() * 2 > digits) {
        logError("LibVelorisPdf: embedSignature: a signature of ", static_cast<unsigned long long>(signatureDer.size()),
                 " bytes does not fit the placeholder of ", static_cast<unsigned long long>(digits / 2), " bytes");
        return PDFSIGNATURESIZE_ERROR;
    }
    std::size_t at = static_cast<std::size_t>(contentsOffset) + 1;
    for (std::uint8_t byte : signatureDer) {
        fileImage[at++] = static_cast<std::uint8_t>(hexDigit(byte >> 4));
        fileImage[at++] = static_cast<std::uint8_t>(hexDigit(byte));
    }
    output = std::move(fileImage);
    return PDF_OK;
}

}  // namespace Norvik::veloris
