/*
 * Converts xerces-c's UTF-16 text to UTF-8 through an explicitly named transcoder. Null or empty
 * input gives an empty string.
 */
#include "seal/XercesText.h"

#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

namespace Norvik::veloris {

std::string utf8(const XMLCh* text, XMLSize_t length) {
    if (text == nullptr || length == 0) return {};
    try {
        xercesc::TranscodeToStr bytes(text, length, "UTF-8");
        return std::string(reinterpret_cast<const char*>(bytes.str()), bytes.length());
    } catch (const xercesc::XMLException&) {
        // Only unpaired surrogates get here, which the parser never delivers.
        return {};
    }
}

std::string utf8(const XMLCh* text) {
    // The length counts the UTF-16 code units before the terminator.
    return text == nullptr ? std::string() : utf8(text, xercesc::XMLString::stringLen(text));
}

}  // namespace Norvik::veloris
