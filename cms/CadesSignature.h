#pragma once
// A detached CAdES signature handed over as base64 text (the form the signing
// glue returns). White space in the text is ignored; a text that does not
// decode gives the empty signature.

#include <string_view>

#include "cms/Signature.h"

namespace Norvik::veloris::cms {

class CadesSignature : public Signature {
public:
    explicit CadesSignature(std::string_view base64);
};

}  // namespace Norvik::veloris::cms
