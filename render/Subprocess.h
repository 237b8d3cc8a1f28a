#pragma once
// Runs a program from an argument vector (posix_spawnp, never a shell), so
// that no argument — a file name in particular — can change what is run.
// stdin is /dev/null; stdout and stderr are captured.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

struct ProcessResult {
    bool started = false;  // false: the program could not be started (see startError)
    int startError = 0;    // errno of the failed start, e.g. ENOENT for a missing program
    int exitCode = -1;     // exit status; -1 when the program ended by a signal
    std::string out;       // captured stdout, cut at the capture limit
    std::string err;       // captured stderr, cut at the capture limit
    bool stopped = false;  // the caller asked to stop; the child was terminated
};

struct ProcessOptions {
    // Environment variables left out of the child's environment.
    std::vector<std::string> removeFromEnvironment;
    // Output beyond this many bytes per stream is read and discarded.
    std::size_t captureLimit = 1 << 20;
    // Called with each complete line the child writes to stdout (without its
    // line end), as it arrives; the whole output is still captured.
    std::function<void(std::string_view)> onOutputLine;
    // Asked at least every tenth of a second while the child runs; true
    // terminates the child (SIGTERM) and marks the result stopped.
    std::function<bool()> stopRequested;
};

// argv[0] is looked up on PATH.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace Norvik::veloris
