/*
 * Connects PageImage to the shared PNG codec. Writing checks the picture's validity and stores it
 * uncompressed. Reading moves the decoded RGB bytes into a PageImage instead of copying them.
 */
#include "render/PngFile.h"

#include "infra/PngCodec.h"

namespace Norvik::veloris {

bool writePng(const std::string& path, const PageImage& picture) {
    if (!picture.isValid()) return false;
    return writePngRgbFile(path, RgbView{picture.width, picture.height, picture.rgb}, PngCompression::stored);
}

PageImage loadPictureByContent(const std::string& path) {
    std::optional<RgbPixels> pixels = readPngRgbFile(path);
    if (!pixels) return {};
    return PageImage{pixels->width, pixels->height, std::move(pixels->rgb)};
}

}  // namespace Norvik::veloris
