#pragma once
// Owning handles for poppler-cpp's document and page objects, and their
// opening with the failures logged. Internal to the render layer.

#include <memory>
#include <string>

#include <poppler-document.h>
#include <poppler-page.h>

namespace Norvik::veloris {

using PopplerDocumentPtr = std::unique_ptr<poppler::document>;
using PopplerPagePtr = std::unique_ptr<poppler::page>;

// Opens a document for reading; none (and an ERROR line) when it is missing,
// damaged beyond repair, or protected by a user password.
PopplerDocumentPtr openPopplerDocument(const std::string& pdfPath);

}  // namespace Norvik::veloris
