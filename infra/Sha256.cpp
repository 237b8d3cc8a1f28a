#include "infra/Sha256.h"

#include <openssl/evp.h>

namespace Norvik {

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    static const std::uint8_t nothing = 0;  // EVP_Digest wants a pointer even for no data
    if (EVP_Digest(data.empty() ? &nothing : data.data(), data.size(), digest.data(), &length, EVP_sha256(),
                   nullptr) != 1 ||
        length != digest.size())
        return std::nullopt;
    return digest;
}

}  // namespace Norvik
