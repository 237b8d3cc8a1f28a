#pragma once
// A PIN on its way from the person to C_Login. The digits live in a fixed
// buffer inside the object (never on the heap, so no reallocation leaves
// copies behind) and are wiped whenever the object is cleared, moved from or
// destroyed. Never log, store or convert it into a long-lived string.

#include <array>
#include <cstddef>
#include <string_view>

namespace Norvik {

class SecurePin {
public:
    // PKCS#11 tokens accept far shorter PINs; longer input is refused.
    static constexpr std::size_t kCapacity = 256;

    SecurePin() = default;
    ~SecurePin();
    SecurePin(SecurePin&& other) noexcept;
    SecurePin& operator=(SecurePin&& other) noexcept;
    SecurePin(const SecurePin&) = delete;
    SecurePin& operator=(const SecurePin&) = delete;

    // Replaces the content; false (and empty) when the text exceeds kCapacity.
    bool assign(std::string_view text);
    // Appends one character (terminal input); false when full.
    bool append(char c);
    // Wipes the content.
    void clear();

    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<unsigned char, kCapacity> bytes_{};
    std::size_t size_ = 0;
};

}  // namespace Norvik
