#pragma once
// A secret store of the test process's own: a private D-Bus session bus
// (dbus-daemon) with gnome-keyring-daemon on it, unlocked with a throwaway
// password, its files in a temporary folder. Started once per process on
// first use and stopped when the process ends; DBUS_SESSION_BUS_ADDRESS
// points at it from then on, so the user's own keyring is never touched.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace veloris::test {

class PrivateKeyring {
public:
    // The process's keyring; its error() is empty when it is ready.
    static PrivateKeyring& instance() {
        static PrivateKeyring keyring;
        return keyring;
    }
    const std::string& error() const { return error_; }

    ~PrivateKeyring() {
        for (pid_t pid : {keyringPid_, busPid_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

private:
    PrivateKeyring() {
        if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon")) {
            error_ = "dbus-daemon or gnome-keyring-daemon missing (scripts/install-deps.sh installs them)";
            return;
        }
        std::filesystem::create_directories(dir_.path() / "run");
        std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        const std::string address = startBus();
        if (address.empty()) {
            error_ = "the private session bus did not start";
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        startKeyring(address);
        // Ready once the secret service owns its name on the bus.
        const bool ready = waitUntil([&] {
            const CommandResult owner = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                             "string:org.freedesktop.secrets"});
            return owner.out.find("boolean true") != std::string::npos;
        }, std::chrono::seconds(20));
        if (!ready) error_ = "gnome-keyring-daemon did not come up on the private bus";
    }

    // dbus-daemon with the session configuration; its address.
    std::string startBus() {
        int out[2];
        if (::pipe(out) != 0) return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> words{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
        spawn(words, actions, environ, busPid_);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (busPid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        return line;
    }

    // gnome-keyring-daemon unlocked through its standard input.
    void startKeyring(const std::string& address) {
        int in[2];
        if (::pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + dir_.path().string(),
                                     "XDG_DATA_HOME=" + (dir_.path() / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> words{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
        spawn(words, actions, envp.data(), keyringPid_);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        const std::string password = "throwaway";
        [[maybe_unused]] const ssize_t written = ::write(in[1], password.data(), password.size());
        ::close(in[1]);
    }

    static void spawn(std::vector<std::string>& words, const posix_spawn_file_actions_t& actions, char** envp,
                      pid_t& pid) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp) != 0) pid = -1;
    }

    TempDir dir_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::string error_;
};

}  // namespace veloris::test
