#pragma once
// xerces-c hands texts over as UTF-16; the seal works in UTF-8 throughout,
// independent of the process locale (XMLString::transcode would follow it and
// turn every umlaut into '?' under the "C" locale).

#include <xercesc/util/XercesDefs.hpp>

#include <string>

namespace Norvik::veloris {

std::string utf8(const XMLCh* text, XMLSize_t length);
std::string utf8(const XMLCh* text);  // zero-terminated; null gives ""

}  // namespace Norvik::veloris
