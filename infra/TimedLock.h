#pragma once
// A lock that a thread waits for at most a given time and that the thread
// holding it may take again (each take needs its unlock). Meets the standard
// TimedLockable requirements, so std::unique_lock works with it.
//
// Built on a mutex and a condition variable rather than on
// std::recursive_timed_mutex: ThreadSanitizer (of g++ 12) does not see the
// timed waits of the latter and reports every unlock of it as wrong.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Norvik {

class TimedLock {
public:
    TimedLock() = default;
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;

    void lock() {
        std::unique_lock<std::mutex> guard(state_);
        free_.wait(guard, [this] { return takeable(); });
        take();
    }

    bool try_lock() {
        std::lock_guard<std::mutex> guard(state_);
        if (!takeable()) return false;
        take();
        return true;
    }

    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) {
        return try_lock_until(std::chrono::steady_clock::now() + limit);
    }

    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> guard(state_);
        if (!free_.wait_until(guard, deadline, [this] { return takeable(); })) return false;
        take();
        return true;
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(state_);
            if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;  // not ours to give back
            if (--depth_ > 0) return;
            owner_ = std::thread::id();
        }
        free_.notify_one();
    }

private:
    bool takeable() const { return depth_ == 0 || owner_ == std::this_thread::get_id(); }
    void take() {
        owner_ = std::this_thread::get_id();
        ++depth_;
    }

    std::mutex state_;
    std::condition_variable free_;
    std::thread::id owner_;
    unsigned depth_ = 0;
};

}  // namespace Norvik
