#include "signing/DocumentCopy.h"

#include <chrono>
#include <vector>

namespace Norvik::veloris::signing {

namespace {
// Large enough for few reads, small enough to stay in the cache while it is
// digested.
constexpr std::size_t kBlock = std::size_t{2} << 20;
// How often the waiting thread looks at the progress and at a request to stop.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
}  // namespace

DocumentCopy::DocumentCopy(const FileSource& document, AtomicFileWriter& output, int hashAlgorithm)
    : document_(document), output_(output), total_(document.size()), prefix_(hashAlgorithm) {
    copier_ = std::thread([this] { copy(); });
    digester_ = std::thread([this] { digest(); });
}

DocumentCopy::~DocumentCopy() {
    stopBoth();
    if (copier_.joinable()) copier_.join();
    if (digester_.joinable()) digester_.join();
}

void DocumentCopy::stopBoth() {
    stop_ = true;
    changed_.notify_all();
}

void DocumentCopy::copy() {
    const std::uint64_t done =
        output_.appendFrom(document_.descriptor(), 0, total_, [this] { return stop_.load(); });
    copied_ = done;
    // On the disk while the card signs: committing then waits for the
    // update's few bytes only.
    copyOk_ = done == total_ && output_.flush();
}

void DocumentCopy::digest() {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total_)));
    std::uint64_t done = 0;
    bool failed = !prefix_.ok();
    while (!failed && done < total_ && !stop_) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total_ - done));
        const std::optional<std::size_t> n = document_.readInto(done, {block.data(), want});
        if (!n || *n == 0 || !prefix_.update({block.data(), *n})) {
            failed = true;  // a read error, or the file shrank
            break;
        }
        done += *n;
        {
            const std::lock_guard lock(mutex_);
            digested_ = done;
        }
        changed_.notify_all();
    }
    {
        const std::lock_guard lock(mutex_);
        digestDone_ = true;
        digestFailed_ = failed || done != total_;
    }
    changed_.notify_all();
}

std::optional<PrefixDigest> DocumentCopy::waitForDigest(
    const std::function<void(std::uint64_t, std::uint64_t)>& progress, const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    std::uint64_t told = 0;
    while (true) {
        changed_.wait_for(lock, kProgressInterval, [&] { return digestDone_ || digested_ != told; });
        const std::uint64_t now = digested_;
        const bool done = digestDone_;
        const bool failed = digestFailed_;
        lock.unlock();
        if (progress && (now != told || done)) progress(done && !failed ? total_ : now, total_);
        told = now;
        if ((stop && stop()) || (done && failed)) {
            stopBoth();
            return std::nullopt;
        }
        if (done) return std::move(prefix_);
        lock.lock();
    }
}

bool DocumentCopy::waitForCopy() {
    if (copier_.joinable()) copier_.join();
    // A copy that was stopped does not count, even when it got to its end.
    return copyOk_ && !stop_;
}

}  // namespace Norvik::veloris::signing
