/*
 * Checks the process-wide Logger on files in a temporary folder: the line format, the verbosity
 * gate, LogStream formatting, mirroring to stderr, rotation by lines and at start, file-name
 * rules, permissions, and closing. The fixture installs a fixed clock before each open, so stamps
 * and archive names are predictable. Logger::close in TearDown destroys the instance, so the next
 * Logger::instance() in another test starts from a fresh logger.
 */
#include "infra/LogStream.h"
#include "infra/Logger.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace fs = std::filesystem;
using Norvik::Logger;
using Norvik::LogStream;
using veloris::test::readLines;
using veloris::test::readText;
using veloris::test::ScopedEnv;
using veloris::test::TempDir;
using veloris::test::writeText;

namespace {

// 2024-03-01 09:15:02 UTC.
constexpr std::time_t kFixedTime = 1709284502;
// Every line and every archive name gets this same instant. kUtcStamp is that instant in UTC as
// archive names spell it, with underscores and hyphens instead of spaces and colons.
std::time_t fixedClock() { return kFixedTime; }
const std::string kUtcStamp = "2024-03-01_09-15-02";

// Local time two hours east of UTC while it lives.
class ScopedTimeZone {
public:
    // tzset makes the C library re-read TZ, so local-time conversion follows the override at once.
    explicit ScopedTimeZone(const char* tz) {
        env_.emplace("TZ", std::string(tz));
        tzset();
    }
    // The variable is restored first, then tzset runs again; doing it the other way round would
    // leave the library on the test zone.
    ~ScopedTimeZone() {
        env_.reset();
        tzset();
    }

private:
    // Held in an optional so the destructor can restore TZ explicitly before its tzset call; a
    // plain member would only be destroyed after the destructor body.
    std::optional<ScopedEnv> env_;
};

class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override { Logger::close(); }

    // The clock is set before open because rotation at start names its archives from it during
    // open.
    Logger& openLog(const std::string& name, bool rotateAtStart = false) {
        Logger& log = Logger::instance();
        log.timeSource = &fixedClock;
        log.open((dir.path() / name).string(), rotateAtStart);
        log.enabled = true;
        return log;
    }

    // Level 1 writes plain MESSAGE lines.
    static void writeLines(Logger& log, int first, int last) {
        for (int i = first; i <= last; ++i) log.write("line " + std::to_string(i), 1);
    }

    static std::vector<std::string> messages(const fs::path& file) {
        std::vector<std::string> out;
        for (const auto& line : readLines(file)) out.push_back(veloris::test::messageOf(line));
        return out;
    }

    static std::vector<std::string> numbered(int first, int last) {
        std::vector<std::string> out;
        for (int i = first; i <= last; ++i) out.push_back("line " + std::to_string(i));
        return out;
    }

    // Gives 0 when stat fails, so a missing file fails the 0600 comparison instead of passing by
    // accident.
    static unsigned permissions(const fs::path& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return 0;
        return st.st_mode & 0777;
    }

    // Sorted because directory_iterator yields entries in no set order.
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(LoggerTest, LineHasLocalTimeAndLevelNameRightAlignedInThirteenCharacters) {
    // With TZ at XYZ-02, local time is UTC plus two hours, so the fixed 09:15:02 UTC is written as
    // 11:15:02.
    ScopedTimeZone tz("XYZ-02");
    Logger& log = openLog("velorisPdf.log");
    struct Row {
        int level;
        const char* line;
    };
    // The level name is right-aligned in 13 characters: ERROR gets 8 spaces, OUT FUNCTION (12
    // characters) gets 1. Then comes a space and the text, which is why messageOf skips 19 + 13 +
    // 1 = 33 characters.
    const Row rows[] = {
        {0, "2024-03-01 11:15:02        ERROR text"},
        {1, "2024-03-01 11:15:02      MESSAGE text"},
        {2, "2024-03-01 11:15:02        DEBUG text"},
        {3, "2024-03-01 11:15:02  IN FUNCTION text"},
        {4, "2024-03-01 11:15:02 OUT FUNCTION text"},
        {5, "2024-03-01 11:15:02   STACKTRACE text"},
        {6, "2024-03-01 11:15:02      WARNING text"},
        {7, " text"},                                  // raw line: a space, no stamp
        {8, "2024-03-01 11:15:02      MESSAGE text"},  // unknown codes read as MESSAGE
        {-1, "2024-03-01 11:15:02      MESSAGE text"},
    };
    for (const Row& row : rows) log.write("text", row.level);
    const auto lines = readLines(log.fileName());
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].level);
        EXPECT_EQ(lines[i], rows[i].line);
    }
    const std::string raw = readText(log.fileName());
    // Each line ends in a single LF: the file's last byte is a newline and no carriage return
    // appears anywhere.
    EXPECT_EQ(raw.back(), '\n');
    EXPECT_EQ(raw.find('\r'), std::string::npos);
}

TEST(LoggerGate, LevelsNeedTheirVerbosity) {
    struct Row {
        int level;
        int verbosity;
        bool written;
    };
    const Row rows[] = {
        {0, 0, false}, {0, 1, true},   // errors need more than 0
        {1, 2, false}, {1, 3, true},   // messages more than 2
        {2, 3, false}, {2, 4, true},   // debug more than 3
        {6, 2, false}, {6, 3, true},   // other levels count as messages
        {7, 2, false}, {-3, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "level " << row.level << " verbosity " << row.verbosity);
        // Errors pass above verbosity 0, messages above 2 and debug above 3. Every other code,
        // including 7 and -3, is gated as a message.
        EXPECT_EQ(Logger::passesGate(row.level, row.verbosity), row.written);
    }
}

TEST_F(LoggerTest, StreamAppliesGateAndDropsEmptyMessages) {
    Logger& log = openLog("velorisPdf.log");
    // An opened log reports verbosity 5 here, where errors, messages and debug lines all pass; an
    // unopened fresh logger reports 4.
    EXPECT_EQ(log.verbosity(), 5);
    Norvik::logError("e1");
    Norvik::logMessage("m1");
    Norvik::logDebug("d1");
    { LogStream empty(Norvik::LOG_ERROR); }  // nothing built: no line
    log.setVerbosity(2);
    Norvik::logError("e2");
    Norvik::logMessage("m2");  // dropped at verbosity 2
    Norvik::logDebug("d2");    // dropped
    log.setVerbosity(5);
    // The builder is a temporary, so its line is written when it is destroyed at the end of the
    // statement.
    LogStream::message() << "m3";  // written at the end of the statement
    EXPECT_EQ(messages(log.fileName()), (std::vector<std::string>{"e1", "m1", "d1", "e2", "m3"}));
    const auto lines = readLines(log.fileName());
    EXPECT_NE(lines[0].find("  ERROR e1"), std::string::npos);
    EXPECT_NE(lines[2].find("  DEBUG d1"), std::string::npos);
}

TEST_F(LoggerTest, StreamWritesNumbersInPlainDecimalAndFlagsAsDigits) {
    Logger& log = openLog("velorisPdf.log");
    // Values are streamed with default formatting: bools as 1 and 0, doubles to six significant
    // digits, so 3.14159265 becomes 3.14159 and 123456789.0 becomes 1.23457e+08.
    Norvik::logMessage("i=", 42, " n=", -7, " u=", 4294967295u, " b=", true, false, " d=", 3.14159265, " s=",
                       1e-7, " l=", 123456789.0, " c=", 'x');
    {
        // flush() ends a line; the builder goes on at its level with the next.
        LogStream line = LogStream::error();
        line << "first";
        line.flush();
        line << "second";
    }
    const auto lines = readLines(log.fileName());
    // The three lines are the message, first from flush(), and second, written when line is
    // destroyed at the closing brace.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("ERROR first"), std::string::npos);
    EXPECT_EQ(veloris::test::messageOf(lines[0]), "i=42 n=-7 u=4294967295 b=10 d=3.14159 s=1e-07 l=1.23457e+08 c=x");
    EXPECT_NE(lines[2].find("ERROR second"), std::string::npos);
}

TEST_F(LoggerTest, DisabledLogExistsButStaysEmptyAndMirrorsNothing) {
    // The mirror is requested, but the disabled log suppresses it as well. open has still created
    // the file, which stays at zero bytes.
    ScopedEnv mirror("VELORIS_LOG_STDERR", "1");
    Logger& log = openLog("velorisPdf.log");
    log.enabled = false;
    testing::internal::CaptureStderr();
    Norvik::logError("hidden");
    log.write("hidden too", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(log.fileName()));
    EXPECT_EQ(fs::file_size(log.fileName()), 0u);
}

TEST_F(LoggerTest, MirrorsToStderrOnlyWhenAskedFor) {
    Logger& log = openLog("velorisPdf.log");
    {
        ScopedEnv mirror("VELORIS_LOG_STDERR", "1");
        testing::internal::CaptureStderr();
        Norvik::logMessage("shown");
        const std::string err = testing::internal::GetCapturedStderr();
        // The mirror is byte-for-byte the file's content, stamp and level field included.
        EXPECT_EQ(err, readText(log.fileName()));
    }
    {
        // nullopt unsets the variable. The log was opened before either block, so the variable is
        // consulted after open and toggling it affects an already open log.
        ScopedEnv mirror("VELORIS_LOG_STDERR", std::nullopt);
        testing::internal::CaptureStderr();
        Norvik::logMessage("not shown");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(LoggerTest, RotationByLinesKeepsFullArchivesNumberedFromZero) {
    Logger& log = openLog("velorisPdf.log");
    log.rotateByLines = true;
    log.lineLimit = 3;
    writeLines(log, 1, 7);
    EXPECT_EQ(messages(dir / "velorisPdf_0.log"), numbered(1, 3));
    EXPECT_EQ(messages(dir / "velorisPdf_1.log"), numbered(4, 6));
    EXPECT_EQ(messages(log.fileName()), numbered(7, 7));
    EXPECT_EQ(log.lineCount(), 1u);
    EXPECT_EQ(log.rotationIndex(), 2u);
    EXPECT_EQ(permissions(dir / "velorisPdf_0.log"), 0600u);
    EXPECT_EQ(permissions(log.fileName()), 0600u);
}

TEST_F(LoggerTest, WithoutRotationTheLogGrowsAndEachOpenTruncatesIt) {
    writeText(dir / "velorisPdf_0.log", "an archive of an earlier run\n");
    Logger& log = openLog("velorisPdf.log");
    // Without rotateByLines the limit has no effect: all ten lines stay in one file.
    log.lineLimit = 3;
    writeLines(log, 1, 10);
    EXPECT_EQ(messages(log.fileName()), numbered(1, 10));
    // Reopening the same name truncates it and leaves an archive from an earlier run alone; no new
    // file appears.
    log.open(log.fileName(), false);
    EXPECT_EQ(fs::file_size(log.fileName()), 0u);
    EXPECT_EQ(readText(dir / "velorisPdf_0.log"), "an archive of an earlier run\n");
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"velorisPdf.log", "velorisPdf_0.log"}));
}

// A second start of the program opens (and truncates) the log the running
// window still writes: the window's next lines follow at the new end.
TEST_F(LoggerTest, ALogTruncatedByAnotherProcessGetsNoHoleOfZeroBytes) {
    Logger& log = openLog("velorisPdf.log");
    writeLines(log, 1, 5);
    ASSERT_EQ(::truncate(log.fileName().c_str(), 0), 0);
    writeLines(log, 6, 6);
    EXPECT_EQ(readText(log.fileName()).find('\0'), std::string::npos);
    EXPECT_EQ(messages(log.fileName()), numbered(6, 6));
}

TEST_F(LoggerTest, RotationAtStartArchivesLogAndNumberedFilesUnderUtcStamp) {
    writeText(dir / "velorisPdf.log", "previous run\n");
    writeText(dir / "velorisPdf_0.log", "archive 0\n");
    writeText(dir / "velorisPdf_1.log", "archive 1\n");
    writeText(dir / "velorisPdf_3.log", "after a gap: left alone\n");
    // The timestamped name is taken, so "_0" goes before ".log".
    writeText(dir / ("velorisPdf_" + kUtcStamp + ".log"), "taken\n");

    // If local time were used, the stamp would read 11-15-02; the expected names keep 09-15-02.
    ScopedTimeZone tz("XYZ-02");  // archive names stay UTC
    Logger& log = openLog("velorisPdf.log", true);

    // The old log moves to the timestamped name, or, when that name is taken, gets _0 before .log.
    // Numbered archives are renamed in sequence from 0 and the scan stops at the first missing
    // number, so _3 stays behind the gap at _2.
    EXPECT_EQ(readText(dir / ("velorisPdf_" + kUtcStamp + "_0.log")), "previous run\n");
    EXPECT_EQ(readText(dir / ("velorisPdf_" + kUtcStamp + ".log")), "taken\n");
    EXPECT_EQ(readText(dir / ("velorisPdf_0_" + kUtcStamp + ".log")), "archive 0\n");
    EXPECT_EQ(readText(dir / ("velorisPdf_1_" + kUtcStamp + ".log")), "archive 1\n");
    EXPECT_FALSE(fs::exists(dir / "velorisPdf_0.log"));
    EXPECT_FALSE(fs::exists(dir / "velorisPdf_1.log"));
    EXPECT_TRUE(fs::exists(dir / "velorisPdf_3.log"));
    // The new log starts empty and owner-only, like the archives.
    EXPECT_EQ(fs::file_size(log.fileName()), 0u);
    EXPECT_EQ(permissions(dir / ("velorisPdf_" + kUtcStamp + "_0.log")), 0600u);

    log.write("new run", 1);
    EXPECT_EQ(messages(log.fileName()), std::vector<std::string>{"new run"});
}

TEST_F(LoggerTest, RotationAtStartWithoutPreviousLogJustOpens) {
    Logger& log = openLog("velorisPdf.log", true);
    EXPECT_TRUE(log.isOpen());
    // With nothing to archive, only the new log is created.
    EXPECT_EQ(folderListing(), std::vector<std::string>{"velorisPdf.log"});
}

TEST_F(LoggerTest, FileNamesAreNormalisedAndArchivesAlwaysEndInLog) {
    struct Row {
        std::string given;
        std::string opened;
        std::string archive;
    };
    // A short extension after a dot in the last path part is kept (.txt, .out); otherwise .log is
    // appended. Archives always replace the extension with _N.log, and the 7-letter "archive" does
    // not count as an extension.
    const Row rows[] = {
        {"velorisPdf.log", "velorisPdf.log", "velorisPdf_0.log"},
        {"trace.txt", "trace.txt", "trace_0.log"},                  // .txt kept, archives .log
        {"velorisPdf", "velorisPdf.log", "velorisPdf_0.log"},       // no extension: .log added
        {"run.out", "run.out", "run_0.log"},                        // short extension
        {"data.archive", "data.archive.log", "data.archive_0.log"}, // 7 letters: no extension
        {"x.logs/run", "x.logs/run.log", "x.logs/run_0.log"},       // a folder's dot is no extension
    };
    // The folder must exist beforehand; open creates no folders, as the unopenable-file test
    // shows.
    fs::create_directory(dir / "x.logs");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        Logger& log = openLog(row.given);
        EXPECT_EQ(log.fileName(), (dir / row.opened).string());
        log.rotateByLines = true;
        log.lineLimit = 1;
        writeLines(log, 1, 2);
        EXPECT_EQ(messages(dir / row.archive), numbered(1, 1));
        EXPECT_EQ(messages(dir / row.opened), numbered(2, 2));
        // Closing between rows gives each name a fresh logger with line count and archive
        // numbering back at zero.
        Logger::close();
    }
}

TEST_F(LoggerTest, ExistingLogIsMadeOwnerOnly) {
    writeText(dir / "velorisPdf.log", "old\n");
    fs::permissions(dir / "velorisPdf.log", fs::perms(0644));
    // An existing file with mode 0644 is narrowed to 0600 on open, not only newly created ones.
    Logger& log = openLog("velorisPdf.log");
    EXPECT_EQ(permissions(log.fileName()), 0600u);
}

TEST_F(LoggerTest, UnopenableFileMakesEveryWriteANoOp) {
    Logger& log = openLog("no such folder/velorisPdf.log");
    EXPECT_FALSE(log.isOpen());
    log.rotateByLines = true;
    log.lineLimit = 1;
    writeLines(log, 1, 3);
    Norvik::logMessage("nothing");
    // The failed open leaves every write a no-op, rotation included, and nothing creates the
    // missing folder.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST_F(LoggerTest, CloseWritesClosingLinesAndDestroysTheLogger) {
    Logger& log = openLog("velorisPdf.log");
    const std::string file = log.fileName();
    Logger::close();
    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    // Closing writes two DEBUG lines at verbosity 5: Destroy() and then close LibLogging.
    EXPECT_NE(lines[0].find("        DEBUG Destroy()"), std::string::npos);
    EXPECT_NE(lines[1].find("        DEBUG close LibLogging"), std::string::npos);

    Logger& fresh = Logger::instance();
    EXPECT_FALSE(fresh.isOpen());
    EXPECT_FALSE(fresh.enabled);
    // After close, instance() yields a new logger: closed, disabled and at verbosity 4.
    EXPECT_EQ(fresh.verbosity(), 4);
    // "Destroy()" needs verbosity above 3; "close LibLogging" is always written.
    Logger& reopened = openLog("second.log");
    reopened.setVerbosity(3);
    Logger::close();
    // At verbosity 3 only the closing line is written.
    EXPECT_EQ(messages(dir / "second.log"), std::vector<std::string>{"close LibLogging"});
}

}  // namespace
