#pragma once
// The drawn seal: an RGB canvas the size of the seal's background picture,
// with pictures pasted and labels written onto it. Callers take it as JPEG
// bytes (toJpeg) with width() and height() in pixels. Copies are deep.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "seal/RgbBitmap.h"
#include "seal/TextPainter.h"

namespace Norvik::veloris {

class SealPicture {
public:
    static constexpr std::int32_t kFontSize = 22;  // points, for every label
    // The smallest size a label is drawn at to fit its box: half the usual,
    // still readable where the seal stands a few centimetres wide.
    static constexpr std::int32_t kMinimumFontSize = 11;
    static constexpr int kJpegQuality = 100;

    // Makes the canvas from an encoded picture (format found by content).
    // Returns false, leaving an empty canvas, when it cannot be decoded.
    bool LoadBGImage(std::span<const std::uint8_t> bytes);

    // Decodes a picture, scales it to exactly w x h (aspect ratio not kept)
    // and copies it onto the canvas with its top-left corner at (x, y);
    // parts outside the canvas are cut off. An undecodable picture or an
    // empty box pastes nothing.
    void pasteImage(std::span<const std::uint8_t> bytes, int x, int y, int w, int h);

    // Writes text line by line (lines end at CR or LF), the first line's top
    // at y, each further line one line height lower. A line is centred in w
    // when center is set and it fits, otherwise it starts at x. Each line
    // stands on an opaque cell of bgColor. Colours: red in the lowest byte,
    // then green, then blue.
    //
    // The box is w wide (as far as it lies on the canvas) and h high, but
    // never lower than the written lines at the usual size. With wrap, lines
    // wider than the box break at blanks. Text that does not fit is drawn
    // smaller, a point at a time down to kMinimumFontSize; text that fits at
    // the usual size is drawn exactly as without these rules. Returns false
    // (and logs) when the text does not fit even at the smallest size; it
    // is drawn at that size then and runs over the box.
    bool DrawText(std::string_view text, int x, int y, int w, int h, std::uint32_t fgColor, std::uint32_t bgColor,
                  bool center, bool wrap);

    // False once a label did not fit its box (DrawText returned false).
    bool allTextFits() const { return !textCut_; }

    // The canvas as JPEG (quality 100); empty when encoding fails.
    std::vector<std::uint8_t> toJpeg() const;

    int width() const { return canvas_.width; }
    int height() const { return canvas_.height; }
    std::int32_t fontSize() const { return fontSize_; }
    const RgbBitmap& canvas() const { return canvas_; }

private:
    static SealFont font(std::int32_t points);

    RgbBitmap canvas_;
    std::int32_t fontSize_ = kFontSize;
    bool textCut_ = false;
};

}  // namespace Norvik::veloris
