#include "render/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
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
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = FileDescriptor(fds[0]);
    p.write = FileDescriptor(fds[1]);
    return true;
}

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
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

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
    if (target.size() >= limit) return;
    target.append(data, std::min(n, limit - target.size()));
}

// Reads both pipes until both are closed by the child.
void drain(int outFd, int errFd, ProcessResult& result, std::size_t limit) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[8192];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                appendCapped(i == 0 ? result.out : result.err, buffer, static_cast<std::size_t>(n), limit);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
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

    drain(outPipe.read.get(), errPipe.read.get(), result, options.captureLimit);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace Norvik::veloris
