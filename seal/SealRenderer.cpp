/*
 * Turns a descriptor and the signer's texts into a finished seal picture. renderSeal decodes the
 * background, pastes each image, then draws each label with the text from labelText. Images always
 * go under labels, and both keep the descriptor's order. The clock is asked only for labels that
 * show the time, so a test clock sees exactly those calls.
 */
#include "seal/SealRenderer.h"

#include <cmath>
#include <stdexcept>

#include "infra/LogStream.h"

namespace Norvik::veloris {

namespace {

void replaceFirst(std::string& text, std::string_view marker, std::string_view value) {
    const size_t at = text.find(marker);
    // Only the first occurrence is replaced, and an absent marker leaves the text unchanged.
    // Example: "%signer, %signer" with signer "A" gives "A, %signer".
    if (at != std::string::npos) text.replace(at, marker.size(), value);
}

// Box coordinates from a template are truncated toward zero; values beyond
// any picture are held at a bound far outside it rather than overflowing.
int toPixel(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLimit = 1e9;
    // Example: 12.9 gives 12, -3.7 gives -3 and 5e12 gives 1000000000, so later int arithmetic on
    // the box works with a value far off the canvas.
    return static_cast<int>(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, v))));
}

}  // namespace

std::string labelText(const SealLabel& label, const SealSignatureData& data, const SealClock& clock) {
    if (label.type == kPlaceholderLabel) {
        if (label.text == "<<signer>>") return data.signer;
        if (label.text == "<<location>>") return data.location;
        if (label.text == "<<reason>>") return data.reason;
        if (label.text == "<<timestamp>>") return timestampText(clock);
        // Any other placeholder word keeps its "<<word>>" text as written.
        return label.text;
    }
    if (label.type == kDynamicLabel) {
        std::string text = label.text;
        // Only ask the clock when the time is shown.
        if (text.find("%timestamp") != std::string::npos) replaceFirst(text, "%timestamp", timestampText(clock));
        // Markers are filled one after another on the growing text, so each replacement searches
        // the text the previous step produced.
        replaceFirst(text, "%signer", data.signer);
        replaceFirst(text, "%location", data.location);
        replaceFirst(text, "%reason", data.reason);
        return text;
    }
    return label.text;
}

SealPicture renderSeal(const SealSignatureData& data, const SealDescriptor& seal, const SealClock& clock) {
    logDebug("LibVelorisPdf: generate signature image from style");
    SealPicture picture;
    if (!picture.LoadBGImage(seal.background)) {
        logError("LibVelorisPdf: could not load signature image");
        throw std::runtime_error("signature seal: background picture cannot be decoded");
    }
    logDebug("LibVelorisPdf: signature image loaded");

    for (const SealImage& image : seal.images) {
        logDebug("LibVelorisPdf: add image");
        // Fractional template values are truncated here, and NaN becomes 0.
        picture.pasteImage(image.bytes, toPixel(image.x), toPixel(image.y), toPixel(image.w), toPixel(image.h));
    }
    for (const SealLabel& label : seal.labels) {
        logDebug("LibVelorisPdf: add label ", label.text);
        // A false return (text too large even at the smallest size) is not acted on here; the
        // picture records it, and callers can read allTextFits().
        picture.DrawText(labelText(label, data, clock), toPixel(label.x), toPixel(label.y), toPixel(label.w),
                         toPixel(label.h), label.fgColor, label.bgColor, label.center, label.wrap);
    }
    return picture;
}

}  // namespace Norvik::veloris
