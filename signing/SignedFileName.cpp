#include "signing/SignedFileName.h"

namespace Norvik::veloris::signing {

std::string signedFileName(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input.find_last_of('.');
    // A leading dot names a hidden file, not an extension (".pdf" is the name).
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? input.substr(0, dot) : input) + "-signed.pdf";
}

}  // namespace Norvik::veloris::signing
