/*
 * A temporary folder made by mkdtemp and removed recursively, whole-file reads and writes that
 * throw on failure, and a process runner. The runner spawns argv[0] with posix_spawnp, connects
 * three pipes to the child's standard streams, and drains them with poll until both outputs end.
 * haveTool searches PATH the same way posix_spawnp does, so tests can skip before running a tool.
 * waitUntil repeats a condition every 20 ms until a deadline.
 */
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veloris::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veloris-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the path of the
    // folder it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; if removal fails, the folder is
    // simply left behind.
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& file) {
    auto bytes = readBytes(file);
    return {bytes.begin(), bytes.end()};
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a file that could not be opened is reported
    // here as well.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeText(const fs::path& file, const std::string& text) {
    writeBytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {

// O_CLOEXEC keeps every end out of the child; only the copies that dup2 puts on 0, 1 and 2 survive
// exec, because dup2 does not copy the flag. closeEnd sets -1, so closing an end twice does
// nothing.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() { closeBoth(); }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    void closeBoth() { closeEnd(0); closeEnd(1); }
};

}  // namespace

CommandResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::vector<std::string>& extraEnv) {
    CommandResult result;
    if (argv.empty()) return result;

    Pipe inPipe, outPipe, errPipe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe.fd[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    // Each extra entry replaces any inherited entry with the same "NAME=" prefix; for example,
    // "SOFTHSM2_CONF=/t/a.conf" drops an inherited "SOFTHSM2_CONF=/old" before it is appended.
    for (const auto& e : extraEnv) {
        const auto name = e.substr(0, e.find('=') + 1);
        std::erase_if(envStore, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
        envStore.push_back(e);
    }
    std::vector<char*> env;
    for (auto& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number rather than setting errno; exitCode stays -1.
    if (rc != 0) {
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // The parent must close the child's ends, or read would never see end-of-file and the loop
    // below would not end.
    inPipe.closeEnd(0);
    outPipe.closeEnd(1);
    errPipe.closeEnd(1);

    size_t written = 0;
    // With no input, stdin sees end-of-file at once. Otherwise the write end is non-blocking, so a
    // large input that fills the pipe cannot block the parent while the child waits for its output
    // to be read.
    if (input.empty()) inPipe.closeEnd(1);
    else fcntl(inPipe.fd[1], F_SETFL, O_NONBLOCK);

    std::array<char, 65536> buf{};
    while (outPipe.fd[0] >= 0 || errPipe.fd[0] >= 0) {
        std::vector<pollfd> fds;
        if (outPipe.fd[0] >= 0) fds.push_back({outPipe.fd[0], POLLIN, 0});
        if (errPipe.fd[0] >= 0) fds.push_back({errPipe.fd[0], POLLIN, 0});
        if (inPipe.fd[1] >= 0) fds.push_back({inPipe.fd[1], POLLOUT, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == inPipe.fd[1]) {
                // Writes may be partial; written advances until all of input is sent, and a failed
                // write, such as one after the child has exited, gives up on the rest.
                const ssize_t n = ::write(p.fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) inPipe.closeEnd(1);
                continue;
            }
            const ssize_t n = ::read(p.fd, buf.data(), buf.size());
            std::string& target = p.fd == outPipe.fd[0] ? result.out : result.err;
            if (n > 0) {
                target.append(buf.data(), static_cast<size_t>(n));
            } else {
                if (p.fd == outPipe.fd[0]) outPipe.closeEnd(0);
                else errPipe.closeEnd(0);
            }
        }
    }
    inPipe.closeEnd(1);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1, the same as one that never started.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH components are skipped instead of standing for the current folder.
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

fs::path sourceDir() { return VELORIS_SOURCE_DIR; }
fs::path binaryDir() { return VELORIS_BINARY_DIR; }

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no defined order, so the names are sorted for stable comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is checked once more at the deadline, so a state reached during the last
        // 20 ms sleep still counts as success.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace veloris::test
