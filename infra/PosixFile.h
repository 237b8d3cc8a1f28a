#pragma once
// Thin owners for POSIX file descriptors, shared by every place that writes
// files itself (settings, log, signed output).

#include <cstddef>

namespace Norvik {

// Owns one open descriptor and closes it when it dies.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result (a delayed write error shows here).
    int closeNow();

private:
    int fd_;
};

// Writes all bytes, continuing after interruptions and short writes; false
// with errno set when the descriptor refuses.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace Norvik
