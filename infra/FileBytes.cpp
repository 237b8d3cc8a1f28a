/*
 * Opens the path, checks through fstat that it is a regular file, sizes the buffer once from
 * st_size and fills it with a read loop; each failing step stores its errno in the result and
 * returns early.
 */
#include "infra/FileBytes.h"

#include "infra/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace Norvik {

FileBytes readFileBytes(const std::string& path) {
    FileBytes result;
    Norvik::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = EINVAL;
        return result;
    }
    // A size too large to allocate becomes ENOMEM in the result instead of an exception leaving
    // the function.
    try {
        result.bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
        return result;
    }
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
    // A file that shrank yields only the bytes read; bytes added after fstat are not read.
    result.bytes.resize(done);
    return result;
}

}  // namespace Norvik
