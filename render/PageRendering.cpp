/*
 * Renders a preview page by having pdf2tiff write it into a temporary file and then decoding that
 * file, and reports page counts through getPageCount. The temporary file is the only link between
 * the two steps, so the result depends on what loads from it, not on pdf2tiff's return code.
 */
#include "render/PageRendering.h"

#include <optional>

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"
#include "render/PngFile.h"
#include "infra/TempFile.h"

namespace Norvik::veloris {

PageImage renderPage(const std::string& documentPath, int pageNumber) {
    logMessage("velorisPdf: Convert pdf page ", pageNumber);
    std::optional<TempFile> picture = TempFile::create("tif");
    if (!picture) {
        logError("velorisPdf: Could not create a temporary file for the page picture");
        return {};
    }
    logMessage("velorisPdf: Save converted temporary file at ", picture->path());

    // The same number is passed as first and last page, because pdf2tiff renders exactly one page
    // per call.
    const std::int32_t result = pdf2tiff(documentPath, picture->path(), std::string(kApplicationKeyPath),
                                         kPreviewResolution, 0, pageNumber, pageNumber);
    logMessage("velorisPdf: pdf2tiff returned", result);

    // Whatever pdf2tiff said, only a picture that loads counts.
    return loadPictureByContent(picture->path());
}

int pageCount(const std::string& documentPath) {
    if (documentPath.empty()) return 1;
    return getPageCount(documentPath);
}

}  // namespace Norvik::veloris
