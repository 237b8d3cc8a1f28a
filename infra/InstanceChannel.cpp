/*
 * Implements the per-user single-window channel over a Unix stream socket. listen probes for a
 * live listener, replaces a stale socket, binds it owner-only and starts a thread that polls the
 * socket together with a wake pipe. The destructor writes to that pipe to stop the thread. Each
 * accepted connection is checked for the same user, read to end of stream, matched against the
 * greeting line, and its path is passed to the receiver before "ok" is written back. handOver is
 * the client side of this exchange.
 */
#include "infra/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "infra/AppFolders.h"
#include "infra/LogStream.h"

namespace Norvik {

namespace {

constexpr const char* kHello = "veloris-pdf open 1\n";
constexpr const char* kAnswer = "ok\n";
constexpr int kPeerTimeoutMs = 3000;
constexpr int kAnswerTimeoutMs = 10000;  // the window may be busy for a moment

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A path without a slash is taken to be in the current folder; "/tmp/a/window.socket" gives
// "/tmp/a".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The socket's folder: created owner-only when missing, and used only when
// it is a real folder of this user that nobody else may enter.
std::optional<std::string> checkFolder(const std::string& folder, bool create) {
    // EEXIST is accepted because the folder is then checked like any existing one. lstat does not
    // follow a symbolic link, so a link in the folder's place fails the S_ISDIR test.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + folder + ": " + std::strerror(errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return "cannot read " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return folder + " is not an owner-only folder of this user";
    return std::nullopt;
}

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of sizeof(sun_path) characters or
    // more is refused; the memcpy copies path.size() + 1 bytes to include that NUL.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// SO_PEERCRED reports the credentials of the process at the other end; a short answer or a
// different uid counts as another user.
bool samePeer(int connection) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof(peer) &&
           peer.uid == ::geteuid();
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, kPeerTimeoutMs)) return false;
        // MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE instead of raising
        // SIGPIPE in this process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the peer sends until it closes its side, at most limit bytes;
// none when it sends more, stalls, or fails.
std::optional<std::string> readAll(int fd, std::size_t limit, int timeoutMs) {
    std::string bytes;
    char buffer[1024];
    for (;;) {
        if (!waitFor(fd, POLLIN, timeoutMs)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        // The limit is checked before appending, so bytes never holds more than limit characters.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

int connectTo(const sockaddr_un& address) {
    Descriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return -1;
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return -1;
    return connection.release();
}

}  // namespace

// Only an absolute runtime folder is used. The fallback folder name carries the effective uid, so
// users sharing the temp folder get separate folders.
std::string instanceSocketPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/veloris-pdf/window.socket";
    return AppFolders::instance().tempFolder() + "/veloris-pdf-" + std::to_string(::geteuid()) + "/window.socket";
}

std::variant<std::unique_ptr<InstanceListener>, ChannelProblem> InstanceListener::listen(const std::string& socketPath,
                                                                                          Receiver receiver) {
    const std::optional<sockaddr_un> address = addressOf(socketPath);
    if (!address) return ChannelProblem{"the socket path " + socketPath + " is too long"};
    if (std::optional<std::string> problem = checkFolder(folderOf(socketPath), true)) return ChannelProblem{*problem};

    // A socket nobody answers on is what a run that ended left behind.
    if (const int alive = connectTo(*address); alive >= 0) {
        ::close(alive);
        return ChannelProblem{"another window listens on " + socketPath};
    }
    // When the connection attempt failed, a leftover path is removed only if lstat shows a socket;
    // anything else at that path is left in place and reported.
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) return ChannelProblem{socketPath + " is not a socket"};
        ::unlink(socketPath.c_str());
    }

    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listening.get() < 0) return ChannelProblem{std::string("cannot create a socket: ") + std::strerror(errno)};
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return ChannelProblem{"cannot bind " + socketPath + ": " + std::strerror(errno)};
    // From here on, a failure unlinks the socket file that bind created, so no dead socket is left
    // behind; listening's Descriptor closes the socket itself.
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listening.get(), 8) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(socketPath.c_str());
        return ChannelProblem{"cannot listen on " + socketPath + ": " + reason};
    }
    // The pipe lets the destructor wake the thread blocked in poll: wake[0] is polled and wake[1]
    // is written.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(socketPath.c_str());
        return ChannelProblem{std::string("cannot create a pipe: ") + std::strerror(errno)};
    }
    return std::unique_ptr<InstanceListener>(
        new InstanceListener(listening.release(), wake[0], wake[1], socketPath, std::move(receiver)));
}

InstanceListener::InstanceListener(int socket, int wakeRead, int wakeWrite, std::string path, Receiver receiver)
    : socket_(socket), wakeRead_(wakeRead), wakeWrite_(wakeWrite), path_(std::move(path)),
      receiver_(std::move(receiver)) {
    thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
    const char stop = 's';
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    // The socket is unlinked and the descriptors closed only after the thread has ended, so serve
    // never polls a closed descriptor.
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
    ::close(socket_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void InstanceListener::serve() {
    for (;;) {
        pollfd entries[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request takes precedence over a pending connection. Any revents on the pipe ends
        // the loop, including an error.
        if (entries[1].revents != 0) return;
        if ((entries[0].revents & POLLIN) == 0) continue;
        // Connections are answered one at a time on this thread; the Descriptor closes each one
        // after answer returns.
        Descriptor connection(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() >= 0) answer(connection.get());
    }
}

void InstanceListener::answer(int connection) {
    if (!samePeer(connection)) {
        logError("velorisPdf: refused a hand-over from a process of another user");
        return;
    }
    const std::optional<std::string> message = readAll(connection, kMaxHandOverBytes, kPeerTimeoutMs);
    const std::size_t hello = std::strlen(kHello);
    if (!message || message->compare(0, hello, kHello) != 0) {
        logError("velorisPdf: refused a malformed hand-over");
        return;
    }
    const std::string document = message->substr(hello);
    // An empty path is accepted and passed on. A non-empty path must begin with '/', and any
    // embedded NUL is refused.
    if (document.find('\0') != std::string::npos || (!document.empty() && document.front() != '/')) {
        logError("velorisPdf: refused a hand-over without an absolute path");
        return;
    }
    receiver_(document);
    // The reply is sent only after the receiver has returned, so a delivered answer means the
    // receiver has run.
    writeAll(connection, kAnswer);
}

HandOverResult handOver(const std::string& socketPath, const std::string& document) {
    const std::optional<sockaddr_un> address = addressOf(socketPath);
    if (!address) return HandOverResult::refused;
    // Without create, checkFolder only inspects. A missing folder means no window has set up the
    // channel; a folder that exists but fails the checks is refused.
    if (checkFolder(folderOf(socketPath), false)) {
        struct stat info {};
        return ::lstat(folderOf(socketPath).c_str(), &info) != 0 ? HandOverResult::noListener : HandOverResult::refused;
    }
    Descriptor connection(connectTo(*address));
    if (connection.get() < 0) return HandOverResult::noListener;
    if (!samePeer(connection.get())) return HandOverResult::refused;
    // The size is checked before writing so that the listener's read limit is not exceeded.
    // shutdown(SHUT_WR) sends the end of stream that the listener's readAll waits for.
    if (std::strlen(kHello) + document.size() > kMaxHandOverBytes ||
        !writeAll(connection.get(), std::string(kHello) + document) || ::shutdown(connection.get(), SHUT_WR) != 0)
        return HandOverResult::refused;
    // Only a reply that is exactly the answer line counts as delivered.
    const std::optional<std::string> reply = readAll(connection.get(), 16, kAnswerTimeoutMs);
    return reply && *reply == kAnswer ? HandOverResult::delivered : HandOverResult::refused;
}

}  // namespace Norvik
