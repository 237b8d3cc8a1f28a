#pragma once
// Parses a seal template into a descriptor with xerces-c's SAX parser; the
// work behind SealDescriptor::LoadFromXml, with the library start injectable.

#include <cstddef>
#include <string_view>

#include "seal/SealDescriptor.h"
#include "seal/XercesLibrary.h"

namespace Norvik::veloris {

// Texts longer than this are reported (code 7) but still parsed.
inline constexpr std::size_t kMaxTemplateSize = 10485760;

int loadSealTemplate(SealDescriptor& seal, std::string_view text,
                     const XercesStarter& startLibrary = XercesLibrary::acquire);

}  // namespace Norvik::veloris
