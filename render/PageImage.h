#pragma once
// A decoded page picture: tightly packed 8-bit RGB rows, top row first,
// 3 × width bytes per row, no padding. It is what the rendering layer hands
// to its callers instead of a toolkit image, so that the signing path stays
// free of wxWidgets; the preview turns it into a wxImage by copying `rgb`
// (wxImage's own layout is the same).

#include <cstdint>
#include <vector>

namespace Norvik::veloris {

struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes when valid

    // The "invalid picture" of a page that could not be rendered or loaded.
    bool isValid() const {
        return width > 0 && height > 0 &&
               rgb.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    }
};

}  // namespace Norvik::veloris
