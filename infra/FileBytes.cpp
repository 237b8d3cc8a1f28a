#include "infra/FileBytes.h"

#include "infra/PosixFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Norvik {

namespace {

// Small enough to be read, zero-filled and handed on while in the cache.
constexpr std::size_t kChunk = std::size_t{1} << 20;

// The second thread: hands [0, published) of the buffer to the follower as
// it grows. The buffer never moves while the thread runs (its capacity is
// reserved beforehand) and the thread reads only bytes already published, so
// it never touches what the reader is writing.
class Follower {
public:
    Follower(const std::function<void(std::span<const std::uint8_t>)>& work, const std::uint8_t* base)
        : work_(work), base_(base) {
        if (!work_) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            inline_ = true;  // no second thread to be had: follow in the reader
        }
    }
    ~Follower() { finish(); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    void publish(std::size_t end) {
        if (!work_) return;
        if (inline_) {
            work_({base_ + followed_, end - followed_});
            followed_ = end;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            published_ = end;
        }
        changed_.notify_one();
    }

    // Waits until every published byte is followed.
    void finish() {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

private:
    void run() {
        std::size_t followed = 0;
        for (;;) {
            std::size_t end = 0;
            bool done = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done_ || published_ > followed; });
                end = published_;
                done = done_;
            }
            if (end > followed) work_({base_ + followed, end - followed});
            followed = end;
            if (done) return;
        }
    }

    const std::function<void(std::span<const std::uint8_t>)>& work_;
    const std::uint8_t* base_;
    std::thread thread_;
    bool inline_ = false;
    std::size_t followed_ = 0;  // inline mode only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t published_ = 0;
    bool done_ = false;
};

// A large buffer is filled once from end to end: with 2 MiB pages it costs
// one page fault per 2 MiB instead of one per 4 KiB. Only a hint; the
// buffer works the same without it.
void adviseHugePages(std::uint8_t* data, std::size_t size) {
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (data == nullptr || end <= begin) return;
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

FileBytes readFileBytes(const std::string& path, std::size_t spareCapacity, const ReadFollowers& followers) {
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
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    std::vector<std::uint8_t>& bytes = result.bytes;
    bytes.reserve(size + spareCapacity);
    adviseHugePages(bytes.data(), bytes.capacity());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::size_t done = 0;
    int error = 0;
    {
        Follower behind(followers.behind, bytes.data());
        while (done < size) {
            // Grown chunk by chunk: the zero fill of resize() then lands in
            // the cache right before read() overwrites it.
            const std::size_t want = std::min(size - done, kChunk);
            bytes.resize(done + want);
            const ssize_t n = ::read(fd.get(), bytes.data() + done, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;  // the file shrank while being read
            const std::span<const std::uint8_t> chunk(bytes.data() + done, static_cast<std::size_t>(n));
            if (followers.inReader) followers.inReader(chunk);
            done += static_cast<std::size_t>(n);
            behind.publish(done);
        }
        behind.finish();
    }
    if (error != 0) {
        result.error = error;
        result.bytes = {};
        return result;
    }
    bytes.resize(done);
    return result;
}

}  // namespace Norvik
