#include "pdf/pdfTools.h"

#include "infra/LogStream.h"
#include "pdf/document/DocumentSource.h"

#include <limits>
#include <new>

namespace Norvik::veloris {

namespace {
// Offsets of the engine are 32-bit (the /ByteRange and the update writer
// count with them): larger files cannot be signed.
constexpr std::uint64_t largestDocument = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) -
                                          (std::uint64_t{64} << 20);
}  // namespace

int pdfTools::load(std::vector<std::uint8_t> bytes, const std::string& name) {
    try {
        ownedBytes_ = std::make_shared<MemorySource>(std::move(bytes));
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        return PDFMEMORY_ERROR;
    }
    return load(std::shared_ptr<const DocumentSource>(ownedBytes_), name);
}

int pdfTools::load(std::shared_ptr<const DocumentSource> source, const std::string& name) {
    logDebug("PdfTools: load ", name);
    fp_pdf.reset();
    if (ownedBytes_ && ownedBytes_.get() != source.get()) ownedBytes_.reset();
    try {
        fp_pdf = std::make_unique<pdfDocument>();
        logDebug("PdfTools: copy data to rawPdf struct");
        fp_pdf->raw = std::make_unique<rawPdf>(std::move(source));
    } catch (const std::bad_alloc&) {
        logError("PdfTools: memory allocation error");
        if (fp_pdf) fp_pdf->status = PDFMEMORY_ERROR;
        return PDFMEMORY_ERROR;
    }
    if (fp_pdf->raw->length() > largestDocument) {
        logError("PdfTools: the document has ", static_cast<unsigned long long>(fp_pdf->raw->length()),
                 " bytes; a signature can be placed behind at most ", static_cast<unsigned long long>(largestDocument));
        return fp_pdf->status = PDFOFFSET_ERROR;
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
        fp_pdf->raw->close();
    }
    // Readers disagree where the byte ranges of such a file lie (some count
    // from the header, some from the first byte): a signature over it would
    // be valid for some and broken for others.
    if (status == PDF_OK && fp_pdf->raw->headerOffset > 0) {
        logError("PdfTools: the document has ", fp_pdf->raw->headerOffset,
                 " bytes before its %PDF- header; readers place its byte ranges differently");
        status = PDFXREFDAMAGED_ERROR;
    }
    fp_pdf->status = status;
    return status;
}

std::unique_ptr<pdfObject> pdfTools::readObject(int number) const {
    if (!fp_pdf || !fp_pdf->raw || number <= 0) return nullptr;
    return fp_pdf->raw->readObject(number);
}

}  // namespace Norvik::veloris
