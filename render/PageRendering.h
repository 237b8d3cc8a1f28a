#pragma once
// Page pictures for the preview: a page of a PDF file rendered at 150 dpi,
// so that one picture pixel is 1/150 inch and seal sizes keep their meaning.

#include <optional>
#include <string>

#include "render/PageImage.h"

namespace Norvik::veloris {

inline constexpr int kPreviewResolution = 150;

// Renders the 1-based page of the document through the conversion library
// (pdf2tiff into an owner-only temporary file, which is removed again) and
// returns it decoded. The picture is invalid when the document cannot be
// read, the page number is below 1 or above the page count, or the picture
// cannot be loaded.
PageImage renderPage(const std::string& documentPath, int pageNumber);

// The page count of the document; 1 when no document is chosen (empty
// path), 0 when the document cannot be opened.
int pageCount(const std::string& documentPath);

// Size of a page in pixels at the preview resolution, as the preview shows
// it (a page turned by 90 or 270 degrees is wider than high).
struct PagePixels {
    int width = 0;
    int height = 0;
};

// The 1-based page (-1: the last) without drawing it; none when the document
// cannot be opened or has no such page.
std::optional<PagePixels> pagePixels(const std::string& documentPath, int pageNumber);

}  // namespace Norvik::veloris
