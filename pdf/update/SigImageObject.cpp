/*
 * Holds a signature appearance and turns it into PDF pieces. fromPicture records the JPEG and its
 * corners. placeRectangle turns percentage corners into page units, using mediaBox and rotation.
 * rectValues maps the placed corners back onto the unrotated page for the widget's /Rect, and
 * imageObjectText writes the picture as an image XObject. placeRectangle must run after mediaBox
 * and rotation are set and before rectValues, because rectValues reads the pageWidth and
 * pageHeight that placeRectangle records. isInvisible compares an appearance with the shared
 * default instance.
 */
#include "pdf/update/SigImageObject.h"

#include "pdf/syntax/NumberText.h"

#include <charconv>
#include <optional>

namespace Norvik::veloris::vlpdf {

namespace {

// Four numbers separated by white space, read as "%f" reads them (float).
std::optional<std::array<float, 4>> readBox(const std::string& text) {
    std::array<float, 4> values{};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (float& value : values) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f')) ++p;
        // std::from_chars rejects a leading '+', which "%f" accepts, so it is skipped here: "+595"
        // then reads as 595.
        if (p < end && *p == '+') ++p;
        auto result = std::from_chars(p, end, value);
        // A non-number, or fewer than four numbers, makes the whole box unreadable. Text after the
        // fourth number is ignored.
        if (result.ec != std::errc()) return std::nullopt;
        p = result.ptr;
    }
    return values;
}

}  // namespace

SigImageObject SigImageObject::fromPicture(std::shared_ptr<const std::vector<std::uint8_t>> jpeg, int pixelWidth,
                                           int pixelHeight, double x1, double y1, double x2, double y2, int absolute,
                                           int page) {
    SigImageObject appearance;
    appearance.x1 = x1;
    appearance.y1 = y1;
    appearance.x2 = x2;
    appearance.y2 = y2;
    appearance.absolute = absolute;
    appearance.page = page;
    appearance.jpeg = std::move(jpeg);
    appearance.pixelWidth = pixelWidth;
    appearance.pixelHeight = pixelHeight;
    return appearance;
}

const SigImageObject& SigImageObject::defaultInstance() {
    static const SigImageObject instance;
    return instance;
}

std::string SigImageObject::imageObjectText() const {
    static const std::vector<std::uint8_t> none;
    // An appearance without a picture writes an empty stream with zero width and height instead of
    // dereferencing a null pointer.
    const std::vector<std::uint8_t>& bytes = jpeg ? *jpeg : none;
    const int pixelsWide = jpeg ? pixelWidth : 0;
    const int pixelsHigh = jpeg ? pixelHeight : 0;
    std::string text = header();
    text += "<</Length " + intText(static_cast<long long>(bytes.size())) + " /Width " + intText(pixelsWide) +
            " /Height " + intText(pixelsHigh) +
            "/ColorSpace/DeviceRGB/BitsPerComponent 8/Type/XObject/Name/FRM/Resources<</ProcSet[/PDF/ImageC]>>"
            "/Subtype/Image/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]/BBox[0.0 0.0 " +
            shortText(width()) + " " + shortText(height()) + "]/FormType 1/Filter/DCTDecode>>stream\r\n";
    // The JPEG bytes go into the stream unchanged, so /Length is exactly their count.
    text.append(bytes.begin(), bytes.end());
    text += "\nendstream\nendobj\r\n";
    return text;
}

void SigImageObject::placeRectangle() {
    if (mediaBox.empty()) return;
    const auto box = readBox(mediaBox);
    if (!box) return;
    const auto [llx, lly, urx, ury] = *box;
    // The page size is the box extent: "0 0 595.276 841.89" gives 595.276 by 841.89.
    pageWidth = urx - llx;
    pageHeight = ury - lly;
    // Corners already in page units are kept. Only the page size is recorded, because rectValues
    // needs it.
    if (absolute != 0) return;
    // The percentages refer to the page as it is displayed.
    double w = pageWidth, h = pageHeight, x0 = llx, y0 = lly;
    // On a page turned by 90 or 270 degrees, the displayed width is the box height. So x
    // percentages scale with h, and the two origins swap as well.
    if (rotation == 90 || rotation == 270) {
        std::swap(w, h);
        std::swap(x0, y0);
    }
    // With x1 = 10 on an unrotated box 595.276 wide with llx 0, x1 becomes 59.5276.
    x1 = x1 * w / 100 + x0;
    y1 = y1 * h / 100 + y0;
    x2 = x2 * w / 100 + x0;
    y2 = y2 * h / 100 + y0;
}

std::array<double, 4> SigImageObject::rectValues() const {
    const double w = pageWidth;
    const double h = pageHeight;
    switch (rotation) {
        // Turns displayed-page corners back into unrotated page coordinates: at 90 degrees,
        // displayed (x, y) lies at (w - y, x). Because y2 > y1, the first x here is larger than
        // the second.
        case 90: return {w - y1, x1, w - y2, x2};
        case 180: return {w - x1, h - y1, w - x2, h - y2};
        case 270: return {y1, h - x1, y2, h - x2};
        default: return {x1, y1, x2, y2};
    }
}

bool isInvisible(const SigImageObject& appearance) {
    const SigImageObject& blank = SigImageObject::defaultInstance();
    // The jpeg fields compare as pointers, so any picture at all makes the appearance visible.
    // Pixel sizes and rotation are not compared.
    return appearance.x1 == blank.x1 && appearance.y1 == blank.y1 && appearance.x2 == blank.x2 &&
           appearance.y2 == blank.y2 && appearance.page == blank.page && appearance.absolute == blank.absolute &&
           appearance.jpeg == blank.jpeg && appearance.mediaBox == blank.mediaBox;
}

}  // namespace Norvik::veloris::vlpdf
