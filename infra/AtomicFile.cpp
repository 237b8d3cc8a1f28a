/*
 * Writes an output file into a temporary file in the target's folder and renames it onto the
 * target only in commit(), so readers see either the old state or the whole new file. The
 * constructor checks the target and creates the temporary file with mkostemp. append() and
 * appendFrom() add bytes and start the background write-back each time another 8 MiB has been
 * written. flush() and commit() force the bytes to the disk; commit() also sets the mode, renames
 * the file and syncs the folder. The first failing step is kept in status_ and turns every later
 * append, flush and commit into a no-op. The destructor unlinks the temporary file unless commit()
 * succeeded.
 */
#include "infra/AtomicFile.h"

#include "infra/PosixFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace Norvik {

namespace {

// Write-back of a large output is started every few megabytes while it is
// still being written, so the final fsync waits for the tail only.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// A copy is done in steps, so that a request to stop is heard soon.
constexpr std::uint64_t kCopyStep = std::uint64_t{16} << 20;
// Each pread in the buffered fallback reads at most 1 MiB, so a 16 MiB step takes several passes
// of the loop.
constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

// Renames without replacing an existing target. Falls back to link + unlink
// on file systems without RENAME_NOREPLACE.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL (flag not supported by the file system) and ENOSYS (no such call) fall back;
    // EEXIST and every other error are returned as failures with errno kept.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // link also refuses an existing target with EEXIST, so the fallback keeps the no-replace rule.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

void syncFolder(const std::string& folder) {
    const Norvik::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());  // best effort: the file itself is already on the disk
}

mode_t newFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& target, ExistingTarget existing, FilePermissions permissions)
    : target_(target), existing_(existing), permissions_(permissions) {
    const std::filesystem::path targetPath(target);
    // A bare name such as "out.pdf" has no parent, so the temporary file goes into ".".
    folder_ = targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string(".");
    const std::string name = targetPath.filename().string();
    // A target ending in "/" has an empty file name, and "." or ".." name folders; all of them are
    // refused before any file is created.
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        fail("name the output file");
        return;
    }

    errno = 0;
    struct stat existingTarget {};
    if (::stat(target.c_str(), &existingTarget) == 0 && S_ISDIR(existingTarget.st_mode)) {
        errno = EISDIR;  // found now, not at the rename after all the work
        fail("replace a folder with the output");
        return;
    }
    // An early check only; with Keep, the rename checks again, so a file that appears in between
    // is still not overwritten.
    if (existing == ExistingTarget::Keep && ::access(target.c_str(), F_OK) == 0) {
        errno = EEXIST;
        fail("keep the existing file");
        return;
    }

    // For "/out/a.pdf" the template is "/out/.a.pdf.XXXXXX"; mkostemp replaces the six X in the
    // writable copy and creates the file with mode 0600.
    std::string pathTemplate = folder_ + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pathTemplate.begin(), pathTemplate.end());
    buffer.push_back('\0');
    fd_ = Norvik::FileDescriptor(::mkostemp(buffer.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        fail("create a temporary file in the output folder");
        return;
    }
    // The path is stored only after creation succeeded, so after an earlier failure the destructor
    // has nothing to unlink.
    temporaryPath_.assign(buffer.data());
}

AtomicFileWriter::~AtomicFileWriter() {
    fd_.closeNow();
    // After a successful commit the temporary name has been renamed away, and committed_ keeps the
    // unlink from touching anything.
    if (!temporaryPath_.empty() && !committed_) ::unlink(temporaryPath_.c_str());
}

bool AtomicFileWriter::fail(const char* step) {
    // Only the first failure is kept; a step that left errno at 0 is reported as EIO.
    if (status_.ok()) status_ = WriteResult{errno != 0 ? errno : EIO, step};
    return false;
}

void AtomicFileWriter::startWriteback() {
    // After 3 MiB nothing happens; once written_ is 8 MiB past flushStarted_, that range is handed
    // to the kernel.
    if (written_ - flushStarted_ < kWritebackStep) return;
    // Only starts the write-back (no waiting); fsync in commit() still
    // decides whether the file reached the disk.
    ::sync_file_range(fd_.get(), static_cast<off64_t>(flushStarted_), static_cast<off64_t>(written_ - flushStarted_),
                      SYNC_FILE_RANGE_WRITE);
    flushStarted_ = written_;
}

bool AtomicFileWriter::append(std::span<const std::uint8_t> bytes) {
    if (!status_.ok()) return false;
    if (!Norvik::writeAll(fd_.get(), bytes.data(), bytes.size())) return fail("write the output");
    written_ += bytes.size();
    startWriteback();
    return true;
}

std::uint64_t AtomicFileWriter::appendFrom(int fd, std::uint64_t offset, std::uint64_t length,
                                           const std::function<bool()>& stop) {
    std::uint64_t done = 0;
    // After one EXDEV, ENOSYS, EOPNOTSUPP or EINVAL, the rest of this call uses pread and write,
    // and the failed step is retried without being counted.
    bool inKernel = true;
    std::vector<std::uint8_t> buffer;  // only when the kernel cannot copy
    while (status_.ok() && done < length) {
        if (stop && stop()) {
            errno = ECANCELED;
            fail("copy the document");
            break;
        }
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kCopyStep));
        ssize_t n = 0;
        if (inKernel) {
            loff_t from = static_cast<loff_t>(offset + done);
            // Passing &from reads at an explicit offset without moving fd's file position; nullptr
            // writes at fd_'s current position and advances it, as append() does.
            n = ::copy_file_range(fd, &from, fd_.get(), nullptr, step, 0);
            // Another file system, an old kernel, a special file: copied
            // through a buffer instead.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(std::min<std::size_t>(step, kCopyBuffer));
            n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + done));
            if (n > 0 && !Norvik::writeAll(fd_.get(), buffer.data(), static_cast<std::size_t>(n))) {
                fail("write the output");
                break;
            }
        }
        // An interrupted call retries the same step.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(inKernel ? "copy the document into the output" : "read the document");
            break;
        }
        // When the source ends before offset + length, fewer bytes are returned with status still
        // ok, so callers compare the result with length.
        if (n == 0) break;  // the document ended early
        done += static_cast<std::uint64_t>(n);
        written_ += static_cast<std::uint64_t>(n);
        startWriteback();
    }
    return done;
}

bool AtomicFileWriter::flush() {
    if (!status_.ok()) return false;
    if (::fdatasync(fd_.get()) != 0) return fail("flush the output to the disk");
    return true;
}

WriteResult AtomicFileWriter::commit() {
    if (!status_.ok()) return status_;
    // mkostemp made the file 0600; ownerOnly keeps that regardless of the umask, otherwise the
    // file gets the mode a newly created file would have.
    const mode_t mode = permissions_ == FilePermissions::ownerOnly ? mode_t{S_IRUSR | S_IWUSR} : newFileMode();
    if (::fchmod(fd_.get(), mode) != 0) return fail("set the file permissions"), status_;
    if (::fsync(fd_.get()) != 0) return fail("flush the output to the disk"), status_;
    // The descriptor is closed before the rename, so an error that is reported only at close still
    // fails the commit.
    if (fd_.closeNow() != 0) return fail("close the output"), status_;

    const int renamed = existing_ == ExistingTarget::Replace ? ::rename(temporaryPath_.c_str(), target_.c_str())
                                                             : renameNoReplace(temporaryPath_, target_);
    if (renamed != 0) return fail("move the output into place"), status_;
    committed_ = true;
    // Syncing the folder makes the rename itself durable; its failure is ignored because the data
    // was already flushed by fsync.
    syncFolder(folder_);
    return {};
}

WriteResult writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                ExistingTarget existing, FilePermissions permissions) {
    AtomicFileWriter writer(target, existing, permissions);
    // A failed append needs no check here: it stays in status_, and commit() returns it.
    writer.append(bytes);
    return writer.commit();
}

}  // namespace Norvik
