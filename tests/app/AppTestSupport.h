#pragma once
// Helpers of the desktop program's tests: the toolkit started once in the
// test process, the folders of one program run (settings, log, runtime
// folder, the demo card's module), and the built program run as a child
// process that the test ends with SIGTERM as a session logout would.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/token/TokenTestSupport.h"

namespace veloris::test::app {

// Starts wxWidgets once for this process (an application object without a
// main loop); false when there is no display.
bool startToolkit();

// The demo card, made once per test process; empty text when it is ready.
const std::string& demoCardError();
std::filesystem::path demoCardFolder();
// "http://127.0.0.1:PORT": the revocation service the demo card's
// certificates name (scripts/demo-revocation.py on the card's folders).
std::string demoRevocationUrl();

// Settings, log, lock folder and card module of one run, set in this
// process's environment (children inherit it) until destroyed.
class AppEnvironment {
public:
    AppEnvironment();
    const TempDir& dir() const { return dir_; }
    std::filesystem::path logFile() const;
    std::filesystem::path settingsFile() const;
    std::string log() const;

private:
    TempDir dir_;
    ScopedEnv appdata_, config_, runtime_, module_, mirror_;
};

using veloris::test::waitUntil;

// build/bin/veloris-pdf running as a child.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    // Whether the program has ended (its status is kept for wait()).
    bool ended();
    void terminate();
    // The exit status; -1 when it was killed or did not end within the limit.
    int wait(std::chrono::seconds limit = std::chrono::seconds(60));
    std::string output() const;  // stdout and stderr

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

std::filesystem::path desktopProgram();

}  // namespace veloris::test::app
