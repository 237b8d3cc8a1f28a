// Process-wide set-up of the conversion library.
#include <poppler-global.h>

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"

namespace Norvik::veloris {

namespace {

void logPopplerMessage(const std::string& message, void*) {
    logDebug("pdf2pdf: poppler: ", message);
}

void dropPopplerMessage(const std::string&, void*) {}

}  // namespace

std::int32_t pdf2pdf_initGlobals() {
    poppler::set_debug_error_function(logPopplerMessage, nullptr);
    return 0;
}

std::int32_t pdf2pdf_destroyGlobals() {
    // The log closes after this; poppler must not write into it any more.
    poppler::set_debug_error_function(dropPopplerMessage, nullptr);
    return 0;
}

}  // namespace Norvik::veloris
