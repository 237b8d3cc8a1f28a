#pragma once
// Writing the signed file so that the target holds either nothing new or the
// complete file: the bytes go to an owner-only temporary file in the target's
// folder (mkstemp), are flushed to the disk (fsync), get the permissions of a
// newly created file, and are renamed onto the target; the folder is synced
// afterwards. Whatever fails, the temporary file is removed.

#include "infra/PosixFile.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Norvik {

enum class ExistingTarget {
    Keep,     // fail with EEXIST when the target exists (checked again at the rename)
    Replace,
};

enum class FilePermissions {
    likeNewFile,  // what the process's umask gives a newly created file
    ownerOnly,    // 0600: settings and other private files
};

struct WriteResult {
    int error = 0;      // errno of the failing step; 0 on success
    std::string step;   // the failing step in words ("create a temporary file", ...)
    bool ok() const { return error == 0; }
};

// The same written piece by piece, so that the start of a file can go to the
// disk while the rest is still being computed. The first failure is kept
// (later calls do nothing) and reported by status() and commit(); the
// temporary file is removed unless commit() succeeded.
class AtomicFileWriter {
public:
    AtomicFileWriter(const std::string& target, ExistingTarget existing,
                     FilePermissions permissions = FilePermissions::likeNewFile);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends the bytes to the temporary file; false after a failure.
    bool append(std::span<const std::uint8_t> bytes);
    // Appends `length` bytes of the file open at `fd`, read from `offset` on:
    // copied inside the kernel where the file systems allow it
    // (copy_file_range), else read and written. Stops when stop() says so
    // (ECANCELED). The bytes appended; fewer than asked when the file ended
    // early or a failure (kept in status()) stopped the copy.
    std::uint64_t appendFrom(int fd, std::uint64_t offset, std::uint64_t length,
                             const std::function<bool()>& stop = {});
    // Waits until what was appended is on the disk, so that commit() has only
    // the rest to flush; false after a failure.
    bool flush();
    // Bytes appended so far.
    std::uint64_t written() const { return written_; }
    // Flushes, sets the permissions and renames onto the target.
    WriteResult commit();
    const WriteResult& status() const { return status_; }

private:
    bool fail(const char* step);
    void startWriteback();

    std::string target_;
    std::string folder_;
    std::string temporaryPath_;
    ExistingTarget existing_;
    FilePermissions permissions_;
    Norvik::FileDescriptor fd_;
    bool committed_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t flushStarted_ = 0;  // bytes whose write-back to the disk has been started
    WriteResult status_;
};

WriteResult writeFileAtomically(const std::string& target, std::span<const std::uint8_t> bytes,
                                ExistingTarget existing, FilePermissions permissions = FilePermissions::likeNewFile);

}  // namespace Norvik
