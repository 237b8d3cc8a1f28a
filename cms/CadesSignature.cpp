/*
 * Strips white space from the base64 text and stores the decoded octets in the inherited octets_,
 * so line-broken base64 decodes as a single block.
 */
#include "cms/CadesSignature.h"

#include <string>

#include "infra/Base64.h"

namespace Norvik::veloris::cms {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

CadesSignature::CadesSignature(std::string_view base64) {
    std::string text;
    text.reserve(base64.size());
    for (const char c : base64)
        if (!isWhiteSpace(c))
            text += c;
    octets_ = decodeBase64(text);
}

}  // namespace Norvik::veloris::cms
