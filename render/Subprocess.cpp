/*
 * Starts a program with posix_spawnp after connecting stdin to /dev/null and stdout and stderr to
 * two close-on-exec pipes. The parent then reads both pipes until the child closes them, and only
 * after that reaps the child with waitpid. Reading before waiting keeps a child that fills a pipe
 * from blocking forever. Output is capped per stream, stdout is also split into lines for the
 * observer, and a stop request sends SIGTERM, after which the pipes close as the child exits.
 */
#include "render/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "infra/PosixFile.h"

extern char** environ;

namespace Norvik::veloris {

namespace {

struct PipePair {
    FileDescriptor read;
    FileDescriptor write;
};

bool makePipe(PipePair& p) {
    int fds[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child, while the dup2 spawn actions give
    // the child its own copies without the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = FileDescriptor(fds[0]);
    p.write = FileDescriptor(fds[1]);
    return true;
}

// Owns the spawn file-action set; destroy runs only when init succeeded, so a failed init leaves
// nothing to free.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

bool startsWithName(const char* entry, const std::string& name) {
    // Matches an exact NAME= prefix, so removing PATH leaves PATHEXT untouched; an entry shorter
    // than the name fails strncmp first, so entry[name.size()] is read only inside the entry.
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// The kept pointers borrow environ's strings rather than copying them, and the trailing null ends
// the list as posix_spawnp requires.
std::vector<char*> childEnvironment(const std::vector<std::string>& removed) {
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        const bool drop = std::any_of(removed.begin(), removed.end(),
                                      [&](const std::string& name) { return startsWithName(*e, name); });
        if (!drop) env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

void appendCapped(std::string& target, const char* data, std::size_t n, std::size_t limit) {
    // Once the limit is reached, later data is dropped; with limit 10, current size 8 and 5 new
    // bytes, 2 bytes are appended.
    if (target.size() >= limit) return;
    target.append(data, std::min(n, limit - target.size()));
}

// Hands complete stdout lines to the caller's observer as they arrive.
class LineSplitter {
public:
    explicit LineSplitter(const std::function<void(std::string_view)>& observer) : observer_(observer) {}
    void feed(const char* data, std::size_t n) {
        if (!observer_) return;
        pending_.append(data, n);
        std::size_t start = 0;
        // Each newline ends a line, and a trailing carriage return is stripped so CRLF output
        // gives the same lines; the unfinished tail stays in pending_ for the next feed.
        for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending_.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            observer_(line);
        }
        pending_.erase(0, start);
        // A child that never ends its line cannot make us hold unbounded text.
        if (pending_.size() > kLongestLine) pending_.clear();
    }

private:
    // Limit on unterminated text; once it is exceeded, the partial line is discarded and never
    // reaches the observer.
    static constexpr std::size_t kLongestLine = 1 << 16;
    // Held by reference: the observer lives in the caller's ProcessOptions, which outlives the
    // splitter inside runProcess.
    const std::function<void(std::string_view)>& observer_;
    std::string pending_;
};

constexpr int kStopPollMilliseconds = 100;

// Reads both pipes until both are closed by the child. When the caller asks
// to stop, the child is terminated; the pipes then close with it.
void drain(pid_t pid, int outFd, int errFd, ProcessResult& result, const ProcessOptions& options) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[8192];
    LineSplitter lines(options.onOutputLine);
    // Without a stop callback, poll waits indefinitely; with one, it wakes every 100 ms so the
    // callback is asked again.
    const int timeout = options.stopRequested ? kStopPollMilliseconds : -1;
    while (open > 0) {
        // SIGTERM is sent at most once, because stopped is set before the signal.
        if (!result.stopped && options.stopRequested && options.stopRequested()) {
            result.stopped = true;
            ::kill(pid, SIGTERM);
        }
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                appendCapped(i == 0 ? result.out : result.err, buffer, static_cast<std::size_t>(n),
                             options.captureLimit);
                if (i == 0) lines.feed(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file or a real read error retires the descriptor; poll skips negative
                // fds, and the loop ends when both are retired.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.startError = EINVAL;
        return result;
    }

    PipePair outPipe, errPipe;
    SpawnActions actions;
    if (!makePipe(outPipe) || !makePipe(errPipe) || !actions.ok()) {
        // posix_spawn_file_actions_init returns its error code instead of setting errno, so EIO is
        // reported when errno is zero.
        result.startError = errno ? errno : EIO;
        return result;
    }
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), outPipe.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errPipe.write.get(), STDERR_FILENO);
    // The child inherits nothing of ours beyond the three standard streams.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawnp takes char* const[], hence the const_cast; the strings belong to argv, which
    // outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env = childEnvironment(options.removeFromEnvironment);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), env.data());
    if (rc != 0) {
        result.startError = rc;
        return result;
    }
    result.started = true;
    // Our write ends must go, or the pipes never report the child's end.
    outPipe.write.closeNow();
    errPipe.write.closeNow();

    drain(pid, outPipe.read.get(), errPipe.read.get(), result, options);

    int status = 0;
    // waitpid is retried after EINTR; any other failure returns with exitCode left at -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    // A child ended by a signal, including the SIGTERM from a stop request, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace Norvik::veloris
