#include "seal/SealPicture.h"

#include <algorithm>
#include <optional>
#include <string>

#include "infra/LogStream.h"
#include "seal/ImageCodec.h"

namespace Norvik::veloris {

namespace {

// Average of the source pixels in [x0, x1) x [y0, y1).
std::uint32_t averageOf(const RgbBitmap& source, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    std::uint64_t r = 0, g = 0, b = 0;
    for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::uint32_t p = source.at(static_cast<int>(x), static_cast<int>(y));
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
        }
    const std::uint64_t n = static_cast<std::uint64_t>((x1 - x0) * (y1 - y0));
    return packRgb(static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
                   static_cast<std::uint8_t>((b + n / 2) / n));
}

// Source span [first, last) covered by target pixel t of a target extent
// `target` showing `source` source pixels: nearest pixel when enlarging, the
// pixels under it when shrinking.
std::pair<std::int64_t, std::int64_t> sourceSpan(std::int64_t t, std::int64_t target, std::int64_t source) {
    std::int64_t first = t * source / target;
    std::int64_t last = (t + 1) * source / target;
    first = std::min(first, source - 1);
    last = std::clamp(last, first + 1, source);
    return {first, last};
}

}  // namespace

SealFont SealPicture::font(std::int32_t points) {
    SealFont f;
    f.points = points;
    return f;
}

bool SealPicture::LoadBGImage(std::span<const std::uint8_t> bytes) {
    logDebug("LibVelorisPdf: LoadBGImage");
    logDebug("LibVelorisPdf: image size = ", bytes.size());
    logDebug("LibVelorisPdf: LoadBGImage for windows");
    std::optional<RgbBitmap> decoded = decodePicture(bytes);
    canvas_ = decoded ? std::move(*decoded) : RgbBitmap();
    const bool usable = !canvas_.empty();
    logDebug("LibVelorisPdf: _pimpl OK ", usable);
    return usable;
}

void SealPicture::pasteImage(std::span<const std::uint8_t> bytes, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || canvas_.empty()) return;
    const std::optional<RgbBitmap> picture = decodePicture(bytes);
    if (!picture) return;

    // Only the part of the box that lies on the canvas is computed.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, canvas_.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + h, canvas_.height);
    for (std::int64_t cy = top; cy < bottom; ++cy) {
        const auto [sy0, sy1] = sourceSpan(cy - y, h, picture->height);
        for (std::int64_t cx = left; cx < right; ++cx) {
            const auto [sx0, sx1] = sourceSpan(cx - x, w, picture->width);
            canvas_.at(static_cast<int>(cx), static_cast<int>(cy)) = averageOf(*picture, sx0, sx1, sy0, sy1);
        }
    }
}

namespace {

// The lines of a label's text: each runs to the next CR or LF; the rest
// starts after every CR and LF that follow it, and loses trailing ones.
std::vector<std::string_view> writtenLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::string_view line = text;
        std::string_view rest;
        const size_t end = text.find_first_of("\r\n");
        if (end != std::string_view::npos) {
            line = text.substr(0, end);
            rest = text.substr(end);
            const size_t first = rest.find_first_not_of("\r\n");
            rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
            const size_t last = rest.find_last_not_of("\r\n");
            rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1);
        }
        lines.push_back(line);
        text = rest;
    }
    return lines;
}

// Breaks each line at blanks so that its parts are at most limit wide; a
// single word wider than that stays whole on its own line.
std::vector<std::string> wrappedLines(const std::vector<std::string_view>& lines, std::int64_t limit,
                                      TextPainter& painter) {
    std::vector<std::string> wrapped;
    for (std::string_view line : lines) {
        std::string current;
        std::size_t at = 0;
        bool first = true;
        while (at <= line.size()) {
            const std::size_t blank = std::min(line.find(' ', at), line.size());
            const std::string_view word = line.substr(at, blank - at);
            at = blank + 1;
            if (first) {
                current = word;
                first = false;
                continue;
            }
            std::string longer = current + " " + std::string(word);
            if (painter.measure(longer).width <= limit) {
                current = std::move(longer);
            } else {
                wrapped.push_back(std::move(current));
                current = word;
            }
        }
        wrapped.push_back(std::move(current));
    }
    return wrapped;
}

}  // namespace

bool SealPicture::DrawText(std::string_view text, int x, int y, int w, int h, std::uint32_t fgColor,
                           std::uint32_t bgColor, bool center, bool wrap) {
    logDebug("LibVelorisPdf: DrawText with ", text);
    if (canvas_.empty()) return true;
    const std::vector<std::string_view> written = writtenLines(text);
    if (written.empty()) return true;

    // The width the lines may take: the box, as far as it lies on the
    // canvas. A box without width, or one that starts beside the canvas,
    // sets no limit (such labels are drawn as they come).
    std::optional<std::int64_t> limit;
    if (w > 0 && x >= 0 && x < canvas_.width) limit = std::min<std::int64_t>(w, std::int64_t{canvas_.width} - x);
    // The height: the box, but at least what the written lines take at the
    // template's size, since templates make their boxes lower than a line.
    std::int64_t room = h;
    {
        TextPainter full(canvas_, font(fontSize_));
        std::int64_t natural = 0;
        for (std::string_view line : written) natural += full.measure(line).height;
        room = std::max(room, natural);
    }

    // The largest size, from the template's down to the smallest readable,
    // at which the (wrapped) lines fit the box.
    std::int32_t size = fontSize_;
    std::vector<std::string> lines(written.begin(), written.end());
    bool fits = !limit.has_value();
    for (; limit && size >= kMinimumFontSize; --size) {
        TextPainter painter(canvas_, font(size));
        lines = wrap ? wrappedLines(written, *limit, painter) : std::vector<std::string>(written.begin(), written.end());
        std::int64_t height = 0;
        bool narrowEnough = true;
        for (const std::string& line : lines) {
            const LineSize measured = painter.measure(line);
            height += measured.height;
            narrowEnough = narrowEnough && measured.width <= *limit;
        }
        if (narrowEnough && height <= room) {
            fits = true;
            break;
        }
    }
    if (!fits) {
        size = kMinimumFontSize;
        logError("LibVelorisPdf: the text does not fit its box even at ", size, " points: ", text);
    }

    TextPainter painter(canvas_, font(size));
    std::int64_t top = y;
    for (const std::string& line : lines) {
        const LineSize measured = painter.measure(line);
        std::int64_t left = x;
        if (center && measured.width <= w) left = std::int64_t{x} + (std::int64_t{w} - measured.width) / 2;
        if (top > canvas_.height) break;  // this and every further line lie below the canvas
        painter.draw(line, static_cast<int>(std::clamp<std::int64_t>(left, INT32_MIN, INT32_MAX)),
                     static_cast<int>(std::clamp<std::int64_t>(top, INT32_MIN, INT32_MAX)), fgColor, bgColor);
        top += measured.height;
    }
    textCut_ = textCut_ || !fits;
    return fits;
}

std::vector<std::uint8_t> SealPicture::toJpeg() const {
    std::vector<std::uint8_t> jpeg = encodeJpeg(canvas_, kJpegQuality);
    if (jpeg.empty()) logError("LibVelorisPdf: save image to wxMemoryOutputStream failed");
    return jpeg;
}

}  // namespace Norvik::veloris
