#pragma once
// The timestamp server of the tests: scripts/demo-tsa.py on 127.0.0.1 with a
// TSA certificate of the demo PKI (scripts/make-demo-tsa.sh), started by the
// test on a free port.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace veloris::test::cli {

// scripts/demo-tsa.py in one mode, listening on a free port of 127.0.0.1
// until this object dies.
class TestTsa {
public:
    // extra: further arguments of the script (--user, --password-file).
    TestTsa(const std::filesystem::path& tsaDir, const std::string& mode, std::vector<std::string> extra = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = (veloris::test::sourceDir() / "scripts" / "demo-tsa.py").string();
        const std::string dir = tsaDir.string();
        std::vector<std::string> words{"python3", script, dir, "--mode", mode};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (!line.empty()) port_ = std::stoi(line);
    }
    ~TestTsa() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    TestTsa(const TestTsa&) = delete;
    TestTsa& operator=(const TestTsa&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace veloris::test::cli
