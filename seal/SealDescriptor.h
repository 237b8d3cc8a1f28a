#pragma once
// The in-memory signature seal: a background picture, further pictures and
// text labels drawn onto it, descriptive texts, and the seal's place on the
// page. Filled from a plain picture (LoadFromImage) or from a seal template
// (LoadFromXml); drawn by renderSeal (SealRenderer.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

// Kinds of label text, as SealLabel::type holds them.
enum SealLabelType : std::int32_t {
    kPlaceholderLabel = 0,  // text "<<word>>", replaced as a whole (signer, reason, ...)
    kStaticLabel = 1,       // text drawn as written
    kDynamicLabel = 2,      // text with %signer, %reason, %location, %timestamp markers
};

struct SealLabel {
    // Box in pixels of the background picture; y is the top of the first line.
    double x = 0, y = 0, w = 0, h = 0;
    bool center = false;
    bool wrap = false;  // lines wider than the box break at blanks
    // Red in the lowest byte, then green, then blue; top byte 0.
    std::uint32_t fgColor = 0;
    std::uint32_t bgColor = 0;
    std::int32_t type = kPlaceholderLabel;
    std::string text;  // UTF-8
};

struct SealImage {
    double x = 0, y = 0, w = 0, h = 0;  // target box in pixels of the background
    std::vector<std::uint8_t> bytes;    // encoded picture (PNG or JPEG)
};

// Result codes of LoadFromXml.
enum SealTemplateResult : int {
    kTemplateOk = 0,
    kTemplateXmlInitFailed = 1,
    kTemplateXmlException = 4,
    kTemplateOutOfMemory = 5,
    kTemplateContentError = 6,
    kTemplateTooLarge = 7,
};

struct SealDescriptor {
    std::vector<SealLabel> labels;          // drawn in this order
    std::vector<SealImage> images;          // pasted in this order
    std::vector<std::uint8_t> background;   // encoded picture, format found by content
    // Lower-left x, lower-left y, upper-right x, upper-right y of the seal on
    // the page: percentages of the page with positionType 0, page units with 1.
    double x = 0, y = 0, w = 0, h = 0;
    std::int32_t positionType = 0;  // 0 = relative, 1 = absolute
    std::int32_t page = 0;          // 1-based
    std::string author, name, description;  // UTF-8

    // Parses a seal template (the file's bytes, in the encoding its XML
    // declaration names) into this descriptor. Labels, images and background
    // are emptied first; the other fields keep their values unless the
    // template sets them. Returns a SealTemplateResult code; what was read
    // before an error stays in the descriptor.
    int LoadFromXml(std::string_view text);
    int LoadFromXml(std::span<const std::uint8_t> bytes);

    // A plain picture as the whole seal: empties labels and images, takes the
    // bytes as background (not checked here; drawing reports an undecodable
    // picture). Position and texts stay. Returns 0.
    int LoadFromImage(std::span<const std::uint8_t> bytes);
};

// Writes the descriptor to the log at level MESSAGE, one field per line.
void dumpSeal(const SealDescriptor& seal);

}  // namespace Norvik::veloris
