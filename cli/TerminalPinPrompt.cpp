#include "cli/TerminalPinPrompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/PinStateText.h"
#include "infra/PosixFile.h"

namespace Norvik::veloris::cli {

namespace {

// What a signal handler needs to put the terminal back; set only while asking.
volatile sig_atomic_t restoreFd = -1;
struct termios savedTerminal {};

// Signals that end the program. A stop (Ctrl-Z) is left alone: the shell keeps
// the echo-off settings of a stopped job and puts them back when it resumes.
constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndReraise(int signalNumber) {
    if (restoreFd >= 0) ::tcsetattr(restoreFd, TCSAFLUSH, &savedTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Echo off for the life of the object; the old settings come back in the
// destructor and, through the handlers, on a terminating signal.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd, &savedTerminal) != 0) return;
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        quiet.c_lflag |= ECHONL;
        restoreFd = fd;
        struct sigaction action {};
        action.sa_handler = restoreAndReraise;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i)
            ::sigaction(kRestoredSignals[i], &action, &previous_[i]);
        // TCSANOW: what was typed ahead of the prompt must not be thrown away.
        active_ = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    ~EchoOff() {
        if (restoreFd < 0) return;
        ::tcsetattr(fd_, TCSAFLUSH, &savedTerminal);
        restoreFd = -1;
        for (std::size_t i = 0; i < std::size(kRestoredSignals); ++i)
            ::sigaction(kRestoredSignals[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool active() const { return active_; }

private:
    int fd_;
    bool active_ = false;
    struct sigaction previous_[std::size(kRestoredSignals)] {};
};

}  // namespace

std::optional<SecurePin> TerminalPinPrompt::askPin(const PinRequest& request) {
    toldWhy_ = false;
    const Norvik::FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.valid()) {
        std::fprintf(stderr,
                     "veloris-sign: the card \"%s\" needs a PIN and there is no terminal to ask it on; "
                     "use --pin-file\n",
                     request.tokenLabel.c_str());
        toldWhy_ = true;
        return std::nullopt;
    }
    std::string prompt;
    if (request.state != PinState::Normal) prompt += std::string("Note: ") + pinStateWarning(request.state) + "\n";
    prompt += request.purpose == PinPurpose::SignatureKey ? "PIN to confirm the signature on card \""
                                                          : "PIN of card \"";
    prompt += request.tokenLabel + "\": ";
    // Echo goes off before the prompt shows, so nothing typed can be echoed.
    EchoOff echoOff(terminal.get());
    if (!echoOff.active()) {
        std::fprintf(stderr, "veloris-sign: cannot switch off the terminal echo; use --pin-file\n");
        toldWhy_ = true;
        return std::nullopt;
    }
    writeText(terminal.get(), prompt);
    SecurePin pin;
    for (;;) {
        unsigned char c = 0;
        const ssize_t n = ::read(terminal.get(), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // end of input: cancelled
        if (c == '\n' || c == '\r') break;
        if (!pin.append(static_cast<char>(c))) {
            c = 0;
            return std::nullopt;
        }
        c = 0;
    }
    if (pin.empty()) return std::nullopt;  // an empty line cancels
    return pin;
}

void TerminalPinPrompt::pinLocked(const PinRequest& request) {
    std::fprintf(stderr, "veloris-sign: the PIN of the card \"%s\" is locked\n", request.tokenLabel.c_str());
}

}  // namespace Norvik::veloris::cli
