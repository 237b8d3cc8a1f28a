#pragma once
// Page pictures as PNG files. Writing favours speed over size: the file lives
// only until the preview has loaded it, so it is written uncompressed.
// Reading recognises the format by the file's content, not by its name.

#include <string>

#include "render/PageImage.h"

namespace Norvik::veloris {

// Writes the picture as 8-bit RGB PNG into the existing or new file at path
// (replacing its content). False when the picture is invalid or writing fails.
bool writePng(const std::string& path, const PageImage& picture);

// Loads a picture file, recognised by its signature bytes. Only PNG is
// recognised; anything else, a damaged file or an empty one gives an invalid
// picture. Pictures are converted to 8-bit RGB (alpha over white).
PageImage loadPictureByContent(const std::string& path);

}  // namespace Norvik::veloris
