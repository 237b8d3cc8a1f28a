#pragma once
// The process-wide log file: line format, verbosity gate and rotation.
// Created closed and disabled; opened and switched on by the start-up,
// closed (and destroyed) as the very last act of the program.
//
// Threads: open(), close() and pruneArchives() belong to the thread that runs
// the start-up and the shutdown. Lines come from any thread through log()
// (LogStream and the log helpers use it): each line is formatted and
// appended whole under the logger's lock, rotation included. close() waits
// for lines being written and destroys the logger; a line that comes later
// is dropped, and no new logger is made for it. The switches below are
// atomic, so the start-up may set them while workers log. instance() hands
// out a reference that close() invalidates: only the start-up and shutdown
// thread keeps one.
//
// Line format: local "%Y-%m-%d %H:%M:%S", the level name right-aligned in 13
// characters, one space, the text, LF. Archives use UTC in their names:
// rotation at start turns velorisPdf.log into velorisPdf_<date>_<time>.log and
// velorisPdf_<n>.log into velorisPdf_<n>_<date>_<time>.log; rotation by lines
// writes velorisPdf_0.log, velorisPdf_1.log, ... during a run.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace Norvik {

enum class LogStart {
    truncate,  // a new log per run (the desktop program)
    append,    // one log across many short runs (the command-line signer)
};

class Logger {
public:
    using TimeSource = std::time_t (*)();

    static Logger& instance();

    // Writes one line through the process-wide logger when there is one, it
    // is enabled and the level passes its verbosity. Any thread; after
    // close() the line is dropped.
    static void log(const std::string& text, int level);

    // Opens (truncating) the log file; with rotateAtStart, archives the
    // previous run's files first. A name without an extension gets ".log".
    // A file that cannot be opened leaves the logger closed and every write
    // a no-op. With LogStart::append the file is continued instead, and its
    // lines count towards the line limit.
    void open(const std::string& fileName, bool rotateAtStart, LogStart start = LogStart::truncate);

    // Removes the oldest archives of this log beyond archiveLimit and
    // returns their names. Rotation by lines prunes by itself.
    std::vector<std::string> pruneArchives();

    // Writes one line at the given level code. Callers apply the verbosity
    // gate first (passesGate). Nothing happens while not enabled. Any thread
    // (as long as this logger is not closed meanwhile: see log()).
    void write(const std::string& text, int level);

    int verbosity() const { return verbosity_; }
    // open() sets 5; the start-up may lower it (0 silences every level).
    void setVerbosity(int verbosity) { verbosity_ = verbosity; }
    static bool passesGate(int level, int verbosity);

    // Writes the closing lines, closes the file and destroys the logger; a
    // later instance() creates a fresh, closed one.
    static void close();

    // Set directly by the start-up after open().
    std::atomic<bool> enabled{false};
    std::atomic<bool> rotateByLines{false};
    std::atomic<bool> mirrorToDebugger{false};  // no debugger here: VELORIS_LOG_STDERR=1 mirrors to stderr
    std::atomic<std::uint32_t> lineLimit{1000};
    std::atomic<std::uint32_t> archiveLimit{0};  // archives kept beside the log; 0: all

    // The clock for line stamps and archive names; tests fix it.
    std::atomic<TimeSource> timeSource{&systemTime};
    static std::time_t systemTime();

    std::uint32_t lineCount() const;
    std::uint32_t rotationIndex() const;
    std::string fileName() const;
    bool isOpen() const;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    ~Logger();

private:
    Logger() = default;
    void openTruncated();  // caller holds lock_
    std::vector<std::string> pruneArchivesLocked();
    void closeFile();      // caller holds lock_

    std::time_t now() const { return timeSource.load()(); }

    // Guarded by lock_.
    std::uint32_t lineCount_ = 0;
    std::uint32_t rotationIndex_ = 0;
    LogStart start_ = LogStart::truncate;
    std::string fileName_;
    int fd_ = -1;
    mutable std::mutex lock_;

    std::atomic<int> verbosity_{4};
};

}  // namespace Norvik
