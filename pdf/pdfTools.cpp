#include "pdf/pdfTools.h"

#include "infra/LogStream.h"

#include <limits>
#include <new>

namespace Norvik::veloris {

int pdfTools::load(std::vector<std::uint8_t> bytes, const std::string& name) {
    logDebug("PdfTools: load ", name);
    fp_pdf.reset();
    try {
        fp_pdf = std::make_unique<pdfDocument>();
        // Offsets of the engine are 32-bit: larger files cannot be handled.
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
        logDebug("PdfTools: copy data to rawPdf struct");
        fp_pdf->raw = std::make_unique<rawPdf>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        if (fp_pdf) fp_pdf->status = PDFMEMORY_ERROR;
        return PDFMEMORY_ERROR;
    }
    logDebug("PdfTools: parse the pdf trailer");
    int status = PDFMEMORY_ERROR;
    try {
        status = fp_pdf->raw->parse();
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
    }
    if (status == PDF_OK && fp_pdf->raw->encrypted) {
        logError("PdfTools: pdf is encrypted");
        status = PDFENCRYPTED_ERROR;
        fp_pdf->raw->releaseData();
    }
    fp_pdf->status = status;
    return status;
}

std::unique_ptr<pdfObject> pdfTools::readObject(int number) const {
    if (!fp_pdf || !fp_pdf->raw || number <= 0) return nullptr;
    return fp_pdf->raw->readObject(number);
}

}  // namespace Norvik::veloris
