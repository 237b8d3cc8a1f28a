// The log written from several threads at once: every line arrives whole
// and each thread's lines in the order it wrote them, also while the log
// rotates; a thread that still logs after the log was closed is dropped
// without touching the closed logger.

#include "infra/LogStream.h"
#include "infra/Logger.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Norvik::Logger;
using veloris::test::readLines;
using veloris::test::TempDir;

namespace {

constexpr int kThreads = 6;
constexpr int kLinesEach = 400;

// Long enough that a line written in pieces would be caught torn.
const std::string kPadding(300, '.');

std::vector<std::thread> startWriters(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> writers;
    for (int t = 0; t < count; ++t) writers.emplace_back(body, t);
    return writers;
}

// The log's lines in the order they were written: the numbered archives of
// a rotating log first, then the log itself.
std::vector<std::string> linesInWriteOrder(const fs::path& dir) {
    std::vector<std::string> lines;
    for (int n = 0;; ++n) {
        const fs::path archive = dir / ("velorisPdf_" + std::to_string(n) + ".log");
        if (!fs::exists(archive)) break;
        for (std::string& line : readLines(archive)) lines.push_back(std::move(line));
    }
    for (std::string& line : readLines(dir / "velorisPdf.log")) lines.push_back(std::move(line));
    return lines;
}

TEST(LogThreads, linesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    struct Case {
        const char* what;
        std::uint32_t rotateEvery;  // 0: no rotation
    };
    const Case cases[] = {
        {"one growing file", 0},
        // The log is archived every 97 lines while the threads write: the
        // rotation happens under the same lock as the lines.
        {"rotating while written", 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Logger& log = Logger::instance();
        log.open((dir / "velorisPdf.log").string(), false);
        log.enabled = true;
        log.rotateByLines = c.rotateEvery > 0;
        if (c.rotateEvery > 0) log.lineLimit = c.rotateEvery;

        std::atomic<bool> go{false};
        std::vector<std::thread> writers = startWriters(kThreads, [&](int t) {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kLinesEach; ++i) {
                // Both ways of building a line.
                if (i % 2 == 0)
                    Norvik::logMessage("writer ", t, " line ", i, " ", kPadding);
                else
                    Norvik::LogStream::message() << "writer " << t << " line " << i << " " << kPadding;
            }
        });
        go = true;
        for (std::thread& writer : writers) writer.join();
        Logger::close();

        static const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d      MESSAGE writer (\d+) line (\d+) (\.+))");
        std::map<int, int> next;  // per writer, the line it must write next
        int written = 0;
        for (const std::string& line : linesInWriteOrder(dir.path())) {
            if (line.find("DEBUG") != std::string::npos || line.find("removed old log archive") != std::string::npos)
                continue;  // the closing lines
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, whole)) << "torn or mixed: " << line;
            ASSERT_EQ(m[3].length(), static_cast<long>(kPadding.size())) << line;
            const int writer = std::stoi(m[1]);
            EXPECT_EQ(std::stoi(m[2]), next[writer]) << "writer " << writer << " out of order";
            next[writer] = std::stoi(m[2]) + 1;
            ++written;
        }
        EXPECT_EQ(written, kThreads * kLinesEach) << "a line was lost";
    }
}

TEST(LogThreads, linesOfThreadsThatOutliveTheLogAreDroppedAfterItsClosingLine) {
    TempDir dir;
    const fs::path file = dir / "velorisPdf.log";
    Logger& log = Logger::instance();
    log.open(file.string(), false);
    log.enabled = true;

    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};
    std::atomic<int> before{0};
    std::atomic<int> after{0};
    std::vector<std::thread> writers = startWriters(kThreads, [&](int t) {
        for (int i = 0; !stop; ++i) {
            Norvik::logMessage("late writer ", t, " line ", i);
            ++(closed ? after : before);
        }
    });
    // The shutdown closes the log under the writers' feet, and they go on
    // for a while.
    const bool wrote = veloris::test::waitUntil([&] { return before > 600; });
    Logger::close();
    closed = true;
    const bool wroteLate = veloris::test::waitUntil([&] { return after > 3000; });
    stop = true;
    for (std::thread& writer : writers) writer.join();
    ASSERT_TRUE(wrote && wroteLate);

    const std::vector<std::string> lines = readLines(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("DEBUG close LibLogging"), std::string::npos)
        << "nothing after the closing line: " << lines.back();
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find("late writer") != std::string::npos || line.find("DEBUG") != std::string::npos) << line;
    // The late lines made no logger of their own: the next one starts closed.
    EXPECT_FALSE(Logger::instance().isOpen());
    Logger::close();
}

}  // namespace
