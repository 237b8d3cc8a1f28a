#pragma once
// The start of a signed file while the signature is still being prepared:
// the document's bytes are copied into the output (inside the kernel where
// it can) and flushed to the disk on one thread, and read in blocks and
// digested on another. Both start when the object is made, so they overlap
// the card and the preparation; the signature update is appended only when
// both are done. Nothing of the document is held in memory but one block.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "infra/AtomicFile.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/update/ByteRangeDigest.h"

namespace Norvik::veloris::signing {

class DocumentCopy {
public:
    // document and output must outlive this object; hashAlgorithm is the
    // engine's code (2 or 4).
    DocumentCopy(const FileSource& document, AtomicFileWriter& output, int hashAlgorithm);
    // Stops both threads (when they still run) and waits for them.
    ~DocumentCopy();
    DocumentCopy(const DocumentCopy&) = delete;
    DocumentCopy& operator=(const DocumentCopy&) = delete;

    // Waits until the whole document is digested, telling progress(bytes
    // done, bytes in all) now and then on the calling thread and stopping
    // both threads as soon as stop() says so. The digest of the whole
    // document; none when it was stopped or the document could not be read
    // to its end (it changed or a read failed).
    std::optional<PrefixDigest> waitForDigest(const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                              const std::function<bool()>& stop);
    // Waits until every byte is copied and on the disk; false when the copy
    // failed (the output's status() says why), the document ended early or
    // the copy was stopped.
    bool waitForCopy();
    // The copy fell short of the document (it shrank while it was read).
    bool documentEndedEarly() const { return copied_.load() < total_ && output_.status().ok(); }

private:
    void copy();
    void digest();
    void stopBoth();

    const FileSource& document_;
    AtomicFileWriter& output_;
    const std::uint64_t total_;
    PrefixDigest prefix_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> copied_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t digested_ = 0;     // guarded by mutex_
    bool digestDone_ = false;        // guarded by mutex_
    bool digestFailed_ = false;      // guarded by mutex_
    bool copyOk_ = false;
    std::thread copier_;
    std::thread digester_;
};

}  // namespace Norvik::veloris::signing
