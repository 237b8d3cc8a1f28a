// Page sizes for placing a seal without drawing the page: the media box as
// poppler reports it, turned by the page's rotation, at the preview's 150 dpi.
#include <cmath>
#include <utility>

#include "render/PageRendering.h"
#include "render/PopplerDocument.h"

namespace Norvik::veloris {

std::optional<PagePixels> pagePixels(const std::string& documentPath, int pageNumber) {
    const PopplerDocumentPtr document = openPopplerDocument(documentPath);
    if (!document) return std::nullopt;
    const int count = document->pages();
    const int index = pageNumber == -1 ? count - 1 : pageNumber - 1;
    if (index < 0 || index >= count) return std::nullopt;
    const PopplerPagePtr page(document->create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::media_box);
    double width = box.width() * kPreviewResolution / 72.0;
    double height = box.height() * kPreviewResolution / 72.0;
    const poppler::page::orientation_enum turn = page->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(width, height);
    return PagePixels{static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

}  // namespace Norvik::veloris
