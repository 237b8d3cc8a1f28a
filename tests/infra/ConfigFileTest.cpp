// The settings file itself: where it lives, how it reads, how it is
// replaced, and what happens to a damaged one.

#include "infra/Config.h"
#include "infra/ConfigImpl_File.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <random>

namespace fs = std::filesystem;
using Norvik::Config;
using Norvik::ConfigImpl_File;
using veloris::test::ErrorSinkCapture;
using veloris::test::readText;
using veloris::test::ScopedEnv;
using veloris::test::ScopedLog;
using veloris::test::TempDir;
using veloris::test::writeText;

namespace {

// Returns the permission bits of a path, or 0 when stat fails, so a missing path never compares
// equal to 0600.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// These are the ids under which the fixture registers its five entries; tests reach values only
// through these ids.
enum Id : std::int32_t { ImgDir = 1, Logging = 2, X = 3, Reason = 4, Blob = 5 };

// Each test gets its own temporary folder, a store opened on settings.ini inside it, and a capture
// of reported errors. Members are built in declaration order, so the folder exists before the
// store and outlives it.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { open(store); }

    // init gets the file back end for an explicit path, so no test touches the default settings
    // location. An entry pairs a value name with a key path. Img Dir's empty path is the top of
    // the file, and Blob's literal holds one backslash, which makes a two-level path.
    void open(Config& config) {
        ASSERT_TRUE(config.init("Veloris PDF", std::make_unique<ConfigImpl_File>("Veloris PDF", file().string())));
        config.addEntry(ImgDir, "Img Dir", "");
        config.addEntry(Logging, "Logging", "Log");
        config.addEntry(X, "x", "Look");
        config.addEntry(Reason, "reason", "Signature");
        config.addEntry(Blob, "blob", "A\\B");
    }

    fs::path file() const { return dir / "settings.ini"; }

    // The names are sorted, so a comparison with a single expected name catches any leftover
    // temporary or copied file.
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Copies the store makes of a damaged file share this prefix; the rest of their name is not
    // checked.
    std::vector<fs::path> brokenCopies() const {
        std::vector<fs::path> copies;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path().filename().string().starts_with("settings.ini.broken-")) copies.push_back(e.path());
        }
        return copies;
    }

    TempDir dir;
    Config store;
    ErrorSinkCapture errors;
};

// XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; an unset, empty or relative
// value falls back to .config under HOME. Below either base come two fixed folder levels and then
// settings.ini.
TEST(ConfigFileLocation, FollowsXdgConfigHomeElseHome) {
    struct Row {
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Row rows[] = {
        {"/cfg", "/cfg/Norvik GmbH/Veloris PDF/settings.ini"},
        {std::nullopt, "/home/anna/.config/Norvik GmbH/Veloris PDF/settings.ini"},
        {"", "/home/anna/.config/Norvik GmbH/Veloris PDF/settings.ini"},
        {"relative", "/home/anna/.config/Norvik GmbH/Veloris PDF/settings.ini"},  // must be absolute
    };
    ScopedEnv home("HOME", "/home/anna");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
        EXPECT_EQ(ConfigImpl_File::defaultFilePath("Veloris PDF"), row.expected);
    }
}

TEST(ConfigFileLocation, InitWithoutBackEndWritesBelowXdgConfigHome) {
    TempDir dir;
    // With no back end given, init uses the default location, which here lies under a temporary
    // XDG_CONFIG_HOME. The first write creates the missing folders with no rights for group or
    // others.
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
    Config store;
    ASSERT_TRUE(store.init("Veloris PDF"));
    store.addEntry(1, "x", "Look");
    ASSERT_TRUE(store.SetInteger(1, 5));
    const fs::path folder = dir / "Norvik GmbH" / "Veloris PDF";
    EXPECT_TRUE(fs::is_regular_file(folder / "settings.ini"));
    EXPECT_EQ(modeOf(folder) & 0077, 0u);  // created owner-only
}

TEST_F(ConfigFileTest, FileIsReadableTextWithSectionsPerKeyPath) {
    ASSERT_TRUE(store.SetString(ImgDir, "/home/anna/Siegel"));
    ASSERT_TRUE(store.SetBoolean(Logging, true));
    ASSERT_TRUE(store.SetInteger(X, -1));
    // This string shows the escaping. % becomes %25, the line break %0A and the trailing space
    // %20, while inner spaces, = and brackets stay as they are, giving 100%25 = ok%0A[2]%20.
    ASSERT_TRUE(store.SetString(Reason, "100% = ok\n[2] "));
    // Binary values are written as lowercase hex, two digits per byte.
    ASSERT_TRUE(store.SetBinary(Blob, {0x00, 0xff, 0x10}));
    const std::string text = readText(file());
    // The body starts at the first entry, skipping the leading comment, whose wording is not
    // checked. Entries with an empty path come first with no header; every other path gets a blank
    // line and a bracketed header.
    const std::string body = text.substr(text.find("Img Dir"));
    EXPECT_EQ(body,
              "Img Dir = string:/home/anna/Siegel\n"
              "\n[Log]\nLogging = boolean:true\n"
              "\n[Look]\nx = integer:-1\n"
              "\n[Signature]\nreason = string:100%25 = ok%0A[2]%20\n"
              "\n[A\\B]\nblob = binary:00ff10\n");
    EXPECT_EQ(text.front(), ';');  // a comment explains the layout
}

TEST_F(ConfigFileTest, HandEditedFileReads) {
    // The reader accepts CRLF line ends, and blanks at line edges, inside brackets and after the
    // colon. It also takes a # comment line, and names and type words in any case, all without an
    // error report.
    writeText(file(),
              "# edited by hand\r\n"
              "  Img Dir=string:/srv/siegel\r\n"
              "\r\n"
              "[ Log ]\r\n"
              "logging = BOOLEAN: TRUE\r\n"
              "[Look]\n"
              "X = integer: 42   \n");
    std::string s;
    bool b = false;
    std::int32_t n = 0;
    EXPECT_TRUE(store.GetString(ImgDir, s));
    EXPECT_EQ(s, "/srv/siegel");
    EXPECT_TRUE(store.GetBoolean(Logging, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(store.GetInteger(X, n));
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(errors.messages.empty());
}

// Reads inside a batch share one reading of the file; a change made through
// the store is still seen at once, and an edit by another process is seen
// by the first read after the batch.
TEST_F(ConfigFileTest, ReadBatchSharesOneReadingButSeesItsOwnChangesAndLaterEdits) {
    writeText(file(), "[Look]\nx = integer:1\n");
    std::int32_t n = 0;
    {
        const Config::ReadBatch batch(store);
        // A batch's reading serves every later read until the outermost batch ends, so the
        // concurrent edit to 2 is not seen yet.
        ASSERT_TRUE(store.GetInteger(X, n));
        EXPECT_EQ(n, 1);
        writeText(file(), "[Look]\nx = integer:2\n");  // another process
        ASSERT_TRUE(store.GetInteger(X, n));
        EXPECT_EQ(n, 1);  // the batch's reading
        ASSERT_TRUE(store.SetString(Reason, "r"));
        // The write re-read the file before replacing it, and that new reading now serves the
        // batch, which is why the other process's 2 appears.
        ASSERT_TRUE(store.GetInteger(X, n));
        EXPECT_EQ(n, 2);  // the change read the file afresh
        std::string s;
        ASSERT_TRUE(store.GetString(Reason, s));
        EXPECT_EQ(s, "r");
        {
            // Ending the inner batch does not end the outer one, as the later read of 2 shows.
            const Config::ReadBatch inner(store);  // batches nest
        }
        writeText(file(), "[Look]\nx = integer:3\n");
        ASSERT_TRUE(store.GetInteger(X, n));
        EXPECT_EQ(n, 2);  // still inside the outer batch
    }
    ASSERT_TRUE(store.GetInteger(X, n));
    EXPECT_EQ(n, 3);
    {
        const Config::ReadBatch batch(store);  // starts with a fresh reading
        // The edit lands after the batch begins but before its first read, and 4 is seen, so the
        // reading is taken at first use, not when the batch is made.
        writeText(file(), "[Look]\nx = integer:4\n");
        ASSERT_TRUE(store.GetInteger(X, n));
        EXPECT_EQ(n, 4);
    }
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ConfigFileTest, EveryWriteReplacesTheFileOwnerOnlyAndLeavesNoTemporaries) {
    writeText(file(), "Img Dir = string:old\n");
    fs::permissions(file(), fs::perms(0644));
    // A reader that has the old file open keeps seeing all of it: the new
    // content goes into a new file that is renamed into place.
    const int reader = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(store.SetInteger(X, 1));
    struct stat old {};
    ASSERT_EQ(::fstat(reader, &old), 0);
    // A link count of zero shows the old file was unlinked rather than rewritten in place.
    EXPECT_EQ(old.st_nlink, 0u);
    char buf[64] = {};
    // 21 is the full length of the old text: 7 + 3 + 7 + 3 + 1 bytes for the name, the separator,
    // the type word, the value and the line break.
    EXPECT_EQ(::pread(reader, buf, sizeof buf - 1, 0), 21);
    EXPECT_STREQ(buf, "Img Dir = string:old\n");
    ::close(reader);

    for (int i = 0; i < 20; ++i) ASSERT_TRUE(store.SetInteger(X, i));
    // The file was 0644 before; the writes leave it owner-only.
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"settings.ini"});
    std::string s;
    EXPECT_TRUE(store.GetString(ImgDir, s));
    // Writing X left Img Dir's hand-written value as it was.
    EXPECT_EQ(s, "old");
}

// Lowers the largest file this process may write, the way a nearly full
// disk would stop a write half-way.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered, so the destructor can raise it back while the hard limit
        // stays.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the handler, so the signal stops being ignored only once large
    // writes are allowed again.
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ConfigFileTest, FailedWriteLeavesTheOldFileWhole) {
    ASSERT_TRUE(store.SetString(Reason, "kept"));
    ASSERT_TRUE(store.SetInteger(X, 7));
    const std::string old = readText(file());
    {
        // Ten bytes more than the current file cannot hold a 4000-character value, so writing the
        // new file fails part-way.
        ScopedFileSizeLimit limit(old.size() + 10);
        EXPECT_FALSE(store.SetString(Reason, std::string(4000, 'n')));
    }
    // The failure is reported exactly once, naming the setter and a code.
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Error RegSetValueExA (SetString) 27"});
    // The old file stays byte-identical and the partial temporary file is gone.
    EXPECT_EQ(readText(file()), old);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"settings.ini"});
    std::string s;
    EXPECT_TRUE(store.GetString(Reason, s));
    EXPECT_EQ(s, "kept");
}

TEST_F(ConfigFileTest, FileThatCannotBeReadIsNeverReplaced) {
    // A directory with the file's name makes every read fail, and the write fails too instead of
    // renaming over it.
    fs::create_directory(file());  // something that is not a file is in the way
    std::int32_t n = 0;
    EXPECT_FALSE(store.GetInteger(X, n));
    EXPECT_FALSE(store.SetInteger(X, 1));
    EXPECT_TRUE(fs::is_directory(file()));
    // Reads report the open step and writes the create step, both with the same code.
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Error RegOpenKeyExA 21", "Error RegCreateKeyExA 21"}));
}

TEST_F(ConfigFileTest, UnreadableFileIsReportedAsAccessDenied) {
    // Root is not stopped by permission bits, so the failure cannot be provoked.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeText(file(), "Img Dir = string:x\n");
    fs::permissions(file(), fs::perms::none);
    std::string s;
    EXPECT_FALSE(store.GetString(ImgDir, s));
    EXPECT_FALSE(store.SetString(ImgDir, "y"));
    // Here the messages carry a named code in place of a number.
    EXPECT_EQ(errors.messages,
              (std::vector<std::string>{"Error RegOpenKeyExA ERROR_ACCESS_DENIED", "Error RegCreateKeyExA ERROR_ACCESS_DENIED"}));
}

TEST_F(ConfigFileTest, DamagedFileReadsAsFarAsItParsesAndIsKeptBeforeReplacement) {
    struct Row {
        const char* why;
        std::string text;
        std::optional<std::string> imgDir;
        std::optional<std::int32_t> x;
    };
    // The text starts with NUL and high bytes, has a control byte inside a header, lines of only =
    // or :, and an empty header, then one good entry. sizeof - 1 drops the literal's closing NUL,
    // and the length constructor keeps the NULs inside the text.
    static const char junk[] = "\0\0\xff\xfe[\x01]\n=\n:\n[]\nImg Dir = string:e\n";
    const std::string junkText(junk, sizeof junk - 1);
    // Each row states what survives. In the broken-header row, x falls under the unterminated
    // header, and Img Dir lies under [Look], not at the top. 99999999999 exceeds the 32-bit range.
    // An unknown type word, a % without two hex digits, or an odd count of hex digits each lose
    // only that value. In the junk row, the entry after the empty header still reads as top-level.
    const Row rows[] = {
        {"a stray line", "Img Dir = string:a\nthis is no setting\n[Look]\nx = integer:1\n", "a", 1},
        {"a broken header drops its values only", "[Look\nx = integer:1\n[Look]\nImg Dir = string:b\n", std::nullopt, std::nullopt},
        {"numbers out of range", "Img Dir = string:c\n[Look]\nx = integer:99999999999\n", "c", std::nullopt},
        {"an unknown type", "Img Dir = float:1.5\n[Look]\nx = integer:2\n", std::nullopt, 2},
        {"a bad escape", "Img Dir = string:%G1\n[Look]\nx = integer:3\n", std::nullopt, 3},
        {"odd hex", "[A\\B]\nblob = binary:abc\n[Look]\nx = integer:4\n", std::nullopt, 4},
        {"NUL bytes and junk", junkText, "e", std::nullopt},
        {"cut off in the middle", "Img Dir = string:f\n[Look]\nx = inte", "f", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A fresh log file for each row lets the damage report be counted for that row alone.
        TempDir logDir;
        Norvik::Logger::instance().open((logDir / "test.log").string(), false);
        Norvik::Logger::instance().enabled = true;
        // Copies from earlier rows are removed, so each row must produce exactly one.
        for (const auto& copy : brokenCopies()) fs::remove(copy);
        writeText(file(), row.text);

        std::string s = "unset";
        std::int32_t n = -99;
        // A missing value must both return false and leave the preset output untouched.
        EXPECT_EQ(store.GetString(ImgDir, s), row.imgDir.has_value());
        EXPECT_EQ(s, row.imgDir.value_or("unset"));
        EXPECT_EQ(store.GetInteger(X, n), row.x.has_value());
        EXPECT_EQ(n, row.x.value_or(-99));

        // The first write after damage keeps the damaged text beside the file, byte for byte and
        // owner-only, before replacing it.
        ASSERT_TRUE(store.SetString(Reason, "after repair"));
        const auto copies = brokenCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readText(copies[0]), row.text);
        EXPECT_EQ(modeOf(copies[0]), 0600u);
        // The new file keeps what could be read and is clean again.
        EXPECT_EQ(store.GetInteger(X, n), row.x.has_value());
        // The rewritten file parses cleanly, so a second write makes no new copy.
        ASSERT_TRUE(store.SetString(Reason, "again"));
        EXPECT_EQ(brokenCopies().size(), 1u);

        const std::string log = readText(logDir / "test.log");
        // The log is closed after it is read, so the next row opens its own.
        Norvik::Logger::close();
        EXPECT_NE(log.find("ERROR velorisPdf: settings file " + file().string() + " is damaged"), std::string::npos);
        EXPECT_NE(log.find(copies[0].string()), std::string::npos);
        // Reported once, not at every read.
        EXPECT_EQ(log.find(" is damaged"), log.rfind(" is damaged"));
    }
}

TEST_F(ConfigFileTest, DamageFoundBeforeTheLogIsOpenIsLoggedOnceItIs) {
    Norvik::Logger::close();
    writeText(file(), "Img Dir = string:a\nnonsense\n");
    std::string s;
    EXPECT_TRUE(store.GetString(ImgDir, s));
    // The copy is made even though no log is open yet; the report waits.
    ASSERT_TRUE(store.SetString(Reason, "r"));  // keeps the copy, log still closed
    ASSERT_EQ(brokenCopies().size(), 1u);

    ScopedLog log;
    // The first read after the log opens gives both held-back reports: the damage with its count
    // of ignored lines, here 1 for the nonsense line, and where the copy is kept.
    EXPECT_TRUE(store.GetString(ImgDir, s));
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "velorisPdf: settings file " + file().string() +
                               " is damaged; unreadable lines ignored: 1");
    EXPECT_EQ(messages[1], "velorisPdf: settings file " + file().string() +
                               " was damaged; its old content is kept in " + brokenCopies()[0].string());
}

// Feeds the reader damaged versions of a file the store wrote. Every call's result is ignored; the
// test only needs each call to return.
TEST_F(ConfigFileTest, RandomDamageNeverCrashes) {
    ASSERT_TRUE(store.SetString(ImgDir, "/home/anna"));
    ASSERT_TRUE(store.SetBoolean(Logging, true));
    ASSERT_TRUE(store.SetInteger(X, 5));
    ASSERT_TRUE(store.SetString(Reason, "a=b\n[c]%"));
    ASSERT_TRUE(store.SetBinary(Blob, {1, 2, 3}));
    const std::string good = readText(file());
    std::mt19937 gen(2024);
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        // Every third round is wholly random text of up to 399 bytes. The other rounds overwrite
        // one to seven positions with characters that matter to the format, then cut the text to a
        // random length.
        if (round % 3 == 0) {
            text.assign(gen() % 400, '\0');
            for (char& c : text) c = static_cast<char>(gen());
        } else {
            for (int flips = 0; flips < 1 + round % 7; ++flips) {
                // The literal holds ten characters, an embedded NUL among them, to match the % 10.
                // text is never empty at this point, because it is still the whole good file.
                text[gen() % text.size()] = "[]=%:\\\n\0x\xff"[gen() % 10];
            }
            // Adding 1 to the size lets the cut keep anything from nothing to the whole text.
            text.resize(gen() % (text.size() + 1));
        }
        writeText(file(), text);
        std::string s;
        bool b = false;
        std::int32_t n = 0;
        std::vector<std::uint8_t> bin;
        store.GetString(ImgDir, s);
        store.GetBoolean(Logging, b);
        store.GetInteger(X, n);
        store.GetString(Reason, s);
        store.GetBinary(Blob, bin);
        // Listing subkeys is also exercised on each damaged text.
        store.ListSubKeys(Blob, "");
    }
}

}  // namespace
