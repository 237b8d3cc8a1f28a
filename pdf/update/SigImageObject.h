#pragma once
// The appearance of a signature: for a visible one the finished seal picture
// (drawn by the signing library) with its rectangle on the page, for an
// invisible one the shared default instance. Copies share the picture (it
// is never changed once drawn).

#include "pdf/update/PdfToken.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Norvik::veloris {

namespace vlpdf {

class SigImageObject : public PdfObject {
public:
    SigImageObject() = default;

    // The visible appearance of a finished picture: JPEG bytes (written as
    // they are, /DCTDecode) of pixelWidth x pixelHeight pixels, on `page`
    // (1-based; -1 the last page) at the corners x1, y1 (lower left), x2, y2
    // (upper right): percentages of the page with absolute 0, else page units.
    static SigImageObject fromPicture(std::shared_ptr<const std::vector<std::uint8_t>> jpeg, int pixelWidth,
                                      int pixelHeight, double x1, double y1, double x2, double y2, int absolute,
                                      int page);

    // The appearance the invisible signature uses.
    static const SigImageObject& defaultInstance();

    // The image XObject of the seal picture as a complete object, JPEG data
    // in the stream (/Filter/DCTDecode).
    virtual std::string imageObjectText() const;

    // Converts percentage corners into page coordinates of mediaBox (the
    // page as displayed, after rotation) and records the page size. Nothing
    // changes when the media box does not read as four numbers.
    void placeRectangle();
    // The widget's /Rect for the placed corners and the page rotation.
    std::array<double, 4> rectValues() const;

    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }

    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;  // the picture, encoded once
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::string mediaBox;  // "0 0 595.276 841.89", filled when the image is added
    std::int32_t absolute = 0;  // 0: corners are percentages of the page; else page units
    std::int32_t page = 0;      // 1-based; -1 the last page
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int32_t rotation = 0;  // 0, 90, 180 or 270
    float pageWidth = 0, pageHeight = 0;
};

// True for the appearance of an invisible signature: equal to the default
// instance in corners, page, position kind, picture and media box.
bool isInvisible(const SigImageObject& appearance);

}  // namespace vlpdf
}  // namespace Norvik::veloris
