/*
 * Writes a byte buffer so that the target path is either left as it was or holds the complete new
 * content. writeFileAtomically checks the name, lets TemporaryFile create a unique file beside the
 * target, then fills, chmods, syncs and closes it, and renames it onto the target. The temporary
 * is marked committed only after that rename, so every earlier return lets its destructor unlink
 * it. Each failure comes back as errno plus the failing step in words.
 */
#include "cli/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace Norvik::veloris::cli {

namespace {

// The temporary file: closed and removed unless committed.
class TemporaryFile {
public:
    // mkstemp needs a writable, NUL-terminated buffer ending in XXXXXX and fills those characters
    // in place, so the real name is copied back into path_ only on success.
    explicit TemporaryFile(std::string pathTemplate) : path_(std::move(pathTemplate)) {
        std::vector<char> buffer(path_.begin(), path_.end());
        buffer.push_back('\0');
        fd_ = ::mkstemp(buffer.data());
        if (fd_ >= 0) {
            created_ = true;
            path_.assign(buffer.data());
            ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        }
    }
    ~TemporaryFile() {
        closeFile();
        if (created_ && !committed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const { return created_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Sets fd_ to -1 even when close fails, so the destructor never closes the same descriptor a
    // second time.
    int closeFile() {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void committed() { committed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

WriteResult failure(const char* step) {
    return WriteResult{errno != 0 ? errno : EIO, step};
}

// Loops because write may store fewer bytes than asked: 100 MiB goes out as 64 MiB (1 << 26) and
// then 36 MiB. EINTR retries, and a zero return sets errno to EIO so failure() has a code.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Modest chunks keep a single huge write from being cut short on some file systems.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 26);
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing an existing target. Falls back to link + unlink
// on file systems without RENAME_NOREPLACE.
int renameNoReplace(const std::string& from, const std::string& to) {
    // EINVAL or ENOSYS mean the kernel or file system lacks the flag; any other error, such as
    // EEXIST, is returned. link also fails with EEXIST on an existing target, so the fallback
    // keeps the no-replace rule.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the file itself is already on the disk
    ::close(fd);
}

// The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of 022
// gives 0644.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

WriteResult writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                ExistingTarget existing) {
    const std::filesystem::path targetPath(target);
    std::string folder = targetPath.parent_path().string();
    // A bare name such as "out.pdf" has no parent, so the temporary file goes to the current
    // folder.
    if (folder.empty()) folder = ".";
    const std::string name = targetPath.filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return failure("name the output file");
    }

    // Cleared so that a later step failing without setting errno reports EIO, not a stale code.
    errno = 0;
    if (existing == ExistingTarget::Keep && ::access(target.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return failure("keep the existing file");
    }

    // The same folder keeps the rename on one file system; "out/a.pdf" gives "out/.a.pdf.XXXXXX".
    TemporaryFile temporary(folder + "/." + name + ".XXXXXX");
    if (!temporary.created()) return failure("create a temporary file in the output folder");
    if (!writeAll(temporary.fd(), bytes)) return failure("write the output");
    if (::fchmod(temporary.fd(), newFileMode()) != 0) return failure("set the file permissions");
    // Flushed before the rename so the target never names a file whose data is not yet on the
    // disk.
    if (::fsync(temporary.fd()) != 0) return failure("flush the output to the disk");
    if (temporary.closeFile() != 0) return failure("close the output");

    const int renamed = existing == ExistingTarget::Replace ? ::rename(temporary.path().c_str(), target.c_str())
                                                            : renameNoReplace(temporary.path(), target);
    if (renamed != 0) return failure("move the output into place");
    temporary.committed();
    syncFolder(folder);
    return {};
}

}  // namespace Norvik::veloris::cli
