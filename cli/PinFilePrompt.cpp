/*
 * Reads a PIN for the card from the first line of a file each time askPin is called, after a
 * warning on standard error when the card's retry state is not normal. The file's start is read
 * into a fixed buffer that is wiped when it goes out of scope, and pinFromFirstLine turns its
 * first line into a SecurePin. pinLocked only reports the lock.
 */
#include "cli/PinFilePrompt.h"

#include "cli/PinStateText.h"
#include "infra/PosixFile.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Norvik::veloris::cli {

namespace {

// Wiped on every way out, so no copy of the PIN outlives the read.
struct WipedBuffer {
    // Two bytes beyond the PIN capacity leave room for a PIN of full length and its CR LF; a
    // longer first line overflows SecurePin and is refused.
    std::array<unsigned char, SecurePin::kCapacity + 2> bytes{};
    ~WipedBuffer() { ::explicit_bzero(bytes.data(), bytes.size()); }
};

}  // namespace

std::optional<SecurePin> pinFromFirstLine(const unsigned char* bytes, std::size_t size) {
    std::size_t length = 0;
    while (length < size && bytes[length] != '\n') ++length;
    // A CR just before the LF, or at the end of the data, is dropped: the bytes 1234 CR LF xyz
    // stop at length 5 and then 4, giving the PIN 1234.
    if (length > 0 && bytes[length - 1] == '\r') --length;
    if (length == 0) return std::nullopt;
    SecurePin pin;
    for (std::size_t i = 0; i < length; ++i)
        if (!pin.append(static_cast<char>(bytes[i]))) return std::nullopt;
    return pin;
}

std::optional<SecurePin> PinFilePrompt::askPin(const PinRequest& request) {
    if (request.state != PinState::Normal)
        std::fprintf(stderr, "veloris-sign: card \"%s\": %s\n", request.tokenLabel.c_str(), pinStateWarning(request.state));
    Norvik::FileDescriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        std::fprintf(stderr, "veloris-sign: cannot read the PIN file %s: %s\n", path_.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    WipedBuffer buffer;
    std::size_t size = 0;
    while (size < buffer.bytes.size()) {
        const ssize_t n = ::read(fd.get(), buffer.bytes.data() + size, buffer.bytes.size() - size);
        // A read broken by a signal is retried; end of file or any other error ends the loop with
        // what was read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    fd.closeNow();
    std::optional<SecurePin> pin = pinFromFirstLine(buffer.bytes.data(), size);
    if (!pin)
        std::fprintf(stderr, "veloris-sign: the first line of the PIN file %s is empty or too long\n", path_.c_str());
    return pin;
}

void PinFilePrompt::pinLocked(const PinRequest& request) {
    std::fprintf(stderr, "veloris-sign: the PIN of the card \"%s\" is locked\n", request.tokenLabel.c_str());
}

}  // namespace Norvik::veloris::cli
