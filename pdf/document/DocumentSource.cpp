/*
 * Implements the two document sources. MemorySource copies a clipped slice out of a span it either
 * borrows or owns. FileSource opens a regular file once and serves positioned reads with pread, so
 * no file offset is shared between calls. Both return an empty string for an offset at or past the
 * end, and nothing when allocation or the read fails.
 */
#include "pdf/document/DocumentSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace Norvik::veloris {

std::optional<std::string> MemorySource::read(std::uint64_t offset, std::size_t length) const {
    // An offset at or past the end yields an empty string rather than none, so reading beyond the
    // tail is not treated as a failure.
    if (offset >= bytes_.size()) return std::string();
    // The length is clipped in 64 bits before narrowing: with 100 bytes, offset 90 and length 50
    // give a count of 10.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
    try {
        return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), count);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::vector<std::uint8_t> MemorySource::release() {
    std::vector<std::uint8_t> out = std::move(owned_);
    // bytes_ is reset below because it still points at the buffer now held by the returned vector;
    // afterwards size() is 0 and every read is empty.
    owned_.clear();
    bytes_ = {};
    return out;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, int* error) {
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    Norvik::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    int problem = 0;
    if (!fd.valid()) {
        problem = errno;
    } else if (::fstat(fd.get(), &info) != 0) {
        problem = errno;
    } else if (!S_ISREG(info.st_mode)) {
        // Directories, pipes and devices are refused, since size_ is taken from st_size.
        problem = EINVAL;
    }
    if (problem != 0) {
        if (error != nullptr) *error = problem;
        return nullptr;
    }
    // Documents are read mostly from front to back (the digest, the copy).
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<FileSource>(new FileSource(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
}

std::optional<std::size_t> FileSource::readInto(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread names its position on each call, so concurrent reads through the one descriptor do
        // not move each other's place.
        const ssize_t n = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
    }
    // This is fewer than the buffer size only when the file ended first.
    return done;
}

std::optional<std::string> FileSource::read(std::uint64_t offset, std::size_t length) const {
    if (offset >= size_) return std::string();
    std::string out;
    try {
        // The string is sized to the clipped length before reading; a failed allocation gives
        // none.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto n = readInto(offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
    if (!n) return std::nullopt;
    // The string is shrunk when the file ends before the size taken at open.
    out.resize(*n);
    return out;
}

}  // namespace Norvik::veloris
