/*
 * Closes the descriptor a FileDescriptor holds on destruction, move assignment or closeNow, and
 * pushes a whole buffer through write() in chunks of at most 64 MiB, retrying after EINTR and
 * resuming after short writes.
 */
#include "infra/PosixFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace Norvik {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::closeNow() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // Modest chunks keep a single huge write from being cut short on some file systems.
        const std::size_t chunk = std::min<std::size_t>(size - done, std::size_t{1} << 26);
        const ssize_t n = ::write(fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes no bytes while some remain sets EIO, so a false return always
            // comes with errno set.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace Norvik
