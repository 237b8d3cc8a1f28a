/*
 * Keeps the PIN bytes in the object's fixed array; a move copies only the used bytes and then
 * wipes the source, and clear, destruction and assign overwrite the whole array, not just the used
 * part.
 */
#include "token/SecurePin.h"

#include <cstring>

#include <openssl/crypto.h>

namespace Norvik {

SecurePin::~SecurePin() { clear(); }

SecurePin::SecurePin(SecurePin&& other) noexcept {
    std::memcpy(bytes_.data(), other.bytes_.data(), other.size_);
    size_ = other.size_;
    other.clear();
}

SecurePin& SecurePin::operator=(SecurePin&& other) noexcept {
    if (this != &other) {
        clear();
        std::memcpy(bytes_.data(), other.bytes_.data(), other.size_);
        size_ = other.size_;
        other.clear();
    }
    return *this;
}

bool SecurePin::assign(std::string_view text) {
    clear();
    // Clear ran first, so over-long input leaves the PIN empty: 300 characters give false and
    // size() 0.
    if (text.size() > kCapacity)
        return false;
    std::memcpy(bytes_.data(), text.data(), text.size());
    size_ = text.size();
    return true;
}

bool SecurePin::append(char c) {
    if (size_ >= kCapacity)
        return false;
    bytes_[size_++] = static_cast<unsigned char>(c);
    return true;
}

void SecurePin::clear() {
    // OPENSSL_cleanse cannot be optimised away like a plain memset.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    size_ = 0;
}

}  // namespace Norvik
