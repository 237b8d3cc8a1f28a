#pragma once
// One window per user: the running window listens on a local socket in a
// private folder of the user's runtime folder; a second start hands its
// document to it there instead of opening a window of its own.
//
// The folder is created owner-only and refused when it is not the user's
// own; the socket is owner-only too, and each side checks that the process
// at the other end runs as the same user (SO_PEERCRED). A message is one
// line of protocol and one absolute path, at most kMaxHandOverBytes; the
// listener answers "ok" once the path has been handed to its receiver.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

namespace Norvik {

inline constexpr std::size_t kMaxHandOverBytes = 8192;

// $XDG_RUNTIME_DIR/veloris-pdf/window.socket; without a runtime folder
// <temp folder>/veloris-pdf-<uid>/window.socket.
std::string instanceSocketPath();

// Why a listener could not be set up, in English for the log.
struct ChannelProblem {
    std::string reason;
};

class InstanceListener {
public:
    // Called on the listener's own thread with the document handed over
    // (empty: the second start named none; the window just comes forward).
    using Receiver = std::function<void(const std::string& document)>;

    // Binds the socket (a socket left by a run that ended is replaced) and
    // starts listening.
    static std::variant<std::unique_ptr<InstanceListener>, ChannelProblem> listen(const std::string& socketPath,
                                                                                   Receiver receiver);
    // Stops the thread and removes the socket.
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

private:
    InstanceListener(int socket, int wakeRead, int wakeWrite, std::string path, Receiver receiver);
    void serve();
    void answer(int connection);

    int socket_;
    int wakeRead_;
    int wakeWrite_;
    std::string path_;
    Receiver receiver_;
    std::thread thread_;
};

enum class HandOverResult {
    delivered,    // the running window took the document
    noListener,   // nobody listens (no window runs, or one without the channel)
    refused,      // the folder, the peer or the answer was not as it must be
};

// Hands document (an absolute path; empty: none) to the window listening
// on socketPath; waits a few seconds at most for its answer.
HandOverResult handOver(const std::string& socketPath, const std::string& document);

}  // namespace Norvik
