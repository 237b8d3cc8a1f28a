#pragma once
// The conversion library: page count, page pictures and the archival
// (PDF/A-2b) copy of a document. Page work is done in-process with
// poppler-cpp; the archival copy is made by Ghostscript's pdfwrite device,
// run as a separate program from an argument vector.
//
// Call order: pdf2pdf_initGlobals once before any other function,
// pdf2pdf_destroyGlobals once after the last, both by the start-up and
// shutdown while no other call runs (they switch poppler's process-wide
// diagnostics). The other functions may be called from any thread, also at
// the same time: each call opens a poppler document of its own, the process
// locale is never switched, and gs runs as a process of its own. Paths are
// narrow strings as the file system takes them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Norvik::veloris {

// The application's registry key path, handed to the library with every call.
// The Linux library keeps no settings of its own and does not read it.
inline constexpr std::string_view kApplicationKeyPath = "SOFTWARE\\Norvik GmbH\\Veloris PDF";

// Results of pdf2tiff and pdf2pdf; 0 is success, everything else failure.
enum Pdf2PdfStatus : std::int32_t {
    PDF2PDF_OK = 0,
    PDF2PDF_ARGUMENT_ERROR = 1,   // resolution, page range or path not usable
    PDF2PDF_OPEN_ERROR = 2,       // document missing, unreadable, broken, or needs a password
    PDF2PDF_PAGE_ERROR = 3,       // page number below 1 or above the page count
    PDF2PDF_RENDER_ERROR = 4,     // the page could not be drawn
    PDF2PDF_WRITE_ERROR = 5,      // the output file could not be written
    PDF2PDF_GS_MISSING = 6,       // Ghostscript (gs) could not be started
    PDF2PDF_GS_FAILED = 7,        // gs ended with an error
    PDF2PDF_NOT_ARCHIVAL = 8,     // gs claimed success but the output is no PDF/A-2b
    PDF2PDF_RESOURCE_ERROR = 9,   // colour profile or temporary definition file unavailable
    PDF2PDF_STOPPED = 10,         // the caller asked to stop; the output is not to be used
};

// What a caller of the archival conversion may follow and stop. Both may be
// left empty.
struct ConversionProgress {
    // Page n (1-based within the pages converted) of that many is started.
    std::function<void(int page, int pages)> pageStarted;
    // Asked while the conversion runs; true stops it (PDF2PDF_STOPPED).
    std::function<bool()> stopRequested;
};

// The sRGB profile that becomes the archival copy's output intent.
inline constexpr const char* kSrgbProfilePath = "/usr/share/color/icc/ghostscript/srgb.icc";

// Routes poppler's diagnostics into the log. Returns 0.
std::int32_t pdf2pdf_initGlobals();

// Silences poppler's diagnostics again. Returns 0.
std::int32_t pdf2pdf_destroyGlobals();

// Number of pages of the document; 0 when it cannot be opened (missing,
// damaged beyond repair, or protected by a user password).
std::int32_t getPageCount(const std::string& pdfPath);

// Renders page firstPage (1-based; lastPage must be the same page) at the
// given resolution into outputPath as an 8-bit RGB PNG: the whole crop box,
// page rotation applied, anti-aliased. The output file's content is replaced
// only when the page could be drawn. options is reserved (the application
// passes 0).
std::int32_t pdf2tiff(const std::string& pdfPath, const std::string& outputPath,
                      const std::string& keyPath, std::int32_t resolution, std::int32_t options,
                      std::int32_t firstPage, std::int32_t lastPage);

// Writes a PDF/A-2b copy of the document to outputPath: sRGB output intent,
// XMP identification, colour converted to RGB, images above the resolution
// downsampled to it, page rotation kept. Pages firstPage to lastPage (-1: to
// the end; the application passes 1 and -1). options is reserved (0).
// The document must be one that poppler can read. Success is only reported
// when the output really carries the PDF/A output intent and identification
// and has the pages asked for; gs's own exit code is not trusted alone. On
// failure the output file may hold a partial result and is not to be used.
std::int32_t pdf2pdf(const std::string& pdfPath, const std::string& outputPath,
                     const std::string& keyPath, std::int32_t resolution, std::int32_t options,
                     std::int32_t firstPage, std::int32_t lastPage);

// The same, reporting each page as gs starts it and stopping when asked.
std::int32_t pdf2pdf(const std::string& pdfPath, const std::string& outputPath,
                     const std::string& keyPath, std::int32_t resolution, std::int32_t options,
                     std::int32_t firstPage, std::int32_t lastPage, const ConversionProgress& progress);

}  // namespace Norvik::veloris
