/*
 * Reads a whole regular file into memory through a descriptor that FileDescriptor closes on every
 * return. readFileBytes sizes the buffer from fstat and reserves spareCapacity more, so the caller
 * can append without reallocating. It then reads until the buffer is full or the file ends; any
 * failure leaves errno in the result and no bytes.
 */
#include "cli/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Norvik::veloris::cli {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileBytes readFileBytes(const std::string& path, std::size_t spareCapacity) {
    FileBytes result;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    // Pipes, devices and folders are refused with EINVAL, since st_size gives no length to read
    // for them.
    if (!S_ISREG(info.st_mode)) {
        result.error = EINVAL;
        return result;
    }
    result.bytes.reserve(static_cast<std::size_t>(info.st_size) + spareCapacity);
    result.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < result.bytes.size()) {
        const ssize_t n = ::read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            result.bytes = {};
            return result;
        }
        if (n == 0) break;  // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    // Trimmed to what was read; a file that grows is read only up to its size at fstat time.
    result.bytes.resize(done);
    return result;
}

}  // namespace Norvik::veloris::cli
