/*
 * Opens a poppler document and turns both a failed load and a password-locked file into a null
 * handle with one logged error, so callers only have to test for null.
 */
#include "render/PopplerDocument.h"

#include "infra/LogStream.h"

namespace Norvik::veloris {

PopplerDocumentPtr openPopplerDocument(const std::string& pdfPath) {
    PopplerDocumentPtr document(poppler::document::load_from_file(pdfPath));
    if (!document) {
        logError("pdf2pdf: cannot open the document ", pdfPath);
        return nullptr;
    }
    if (document->is_locked()) {
        logError("pdf2pdf: the document needs a password: ", pdfPath);
        return nullptr;
    }
    return document;
}

}  // namespace Norvik::veloris
