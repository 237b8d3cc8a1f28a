#include "cms/PKCS7encoder.h"

#include <algorithm>

#include "infra/Base64.h"

namespace Norvik {

std::string base64WithLineMode(const Bytes& octets, int lineMode) {
    // The shared encoder breaks after 76 characters but never after the last
    // line; the modes here want their own width and a complete last line
    // ended too, so its breaks are taken out and laid anew.
    std::string plain = encodeBase64(octets);
    std::erase(plain, '\r');
    std::erase(plain, '\n');
    const std::size_t width = lineMode == BASE64_LINES_64 ? 64 : lineMode == BASE64_LINES_76 ? 76 : 0;
    if (width == 0)
        return plain;
    std::string text;
    text.reserve(plain.size() + (plain.size() / width) * 2);
    for (std::size_t at = 0; at < plain.size(); at += width) {
        const std::size_t count = std::min(width, plain.size() - at);
        text.append(plain, at, count);
        if (count == width)
            text += "\r\n";
    }
    return text;
}

std::string PKCS7encoder::toBase64(int lineMode) const { return base64WithLineMode(der(), lineMode); }

}  // namespace Norvik
