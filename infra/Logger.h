#pragma once
// The process-wide log file: line format, verbosity gate and rotation.
// Created closed and disabled; opened and switched on by the start-up,
// closed (and destroyed) as the very last act of the program.

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace Norvik {

class Logger {
public:
    static Logger& instance();

    // Opens (truncating) the log file; with rotateAtStart, archives the
    // previous run's files first. A file that cannot be opened leaves the
    // logger closed and every write a no-op.
    void open(const std::string& fileName, bool rotateAtStart);

    // Writes one line at the given level code. Callers apply the verbosity
    // gate first (passesGate).
    void write(const std::string& text, int level);

    int verbosity() const { return verbosity_; }
    static bool passesGate(int level, int verbosity);

    // Writes the closing lines, closes the file and destroys the logger.
    static void close();

    // Set directly by the start-up after open().
    bool enabled = false;
    bool rotateByLines = false;
    bool mirrorToDebugger = false;  // no debugger here: VELORIS_LOG_STDERR=1 mirrors to stderr
    std::uint32_t lineLimit = 1000;

    std::uint32_t lineCount() const { return lineCount_; }
    const std::string& fileName() const { return fileName_; }
    bool isOpen() const;

private:
    Logger() = default;
    // implementation detail members are the infra owner's choice
    std::uint32_t lineCount_ = 0;
    std::uint32_t rotationIndex_ = 0;
    int verbosity_ = 4;
    std::string fileName_;
    std::ofstream file_;
    mutable std::mutex lock_;
    friend struct LoggerAccess;
};

}  // namespace Norvik
