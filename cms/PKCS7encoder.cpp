#include "cms/PKCS7encoder.h"

namespace Norvik {

std::string base64WithLineMode(const Bytes& octets, int lineMode) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const int groupsPerLine = lineMode == BASE64_LINES_64 ? 16 : lineMode == BASE64_LINES_76 ? 19 : 0;
    std::string text;
    text.reserve((octets.size() + 2) / 3 * 4 + (octets.size() / 57 + 1) * 2);
    int groupsOnLine = 0;
    for (std::size_t i = 0; i < octets.size(); i += 3) {
        const std::size_t left = octets.size() - i;
        const std::uint32_t group = (std::uint32_t{octets[i]} << 16) |
                                    (left > 1 ? std::uint32_t{octets[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{octets[i + 2]} : 0);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        text += left > 2 ? kAlphabet[group & 0x3F] : '=';
        if (groupsPerLine != 0 && ++groupsOnLine == groupsPerLine) {
            text += "\r\n";
            groupsOnLine = 0;
        }
    }
    return text;
}

std::string PKCS7encoder::toBase64(int lineMode) const { return base64WithLineMode(der(), lineMode); }

}  // namespace Norvik
