// The built program started as a user starts it, on the demo card under the
// virtual X server: the order of its start-up lines, the defaults it stores,
// the command line's Linux rules, the single-instance guard (a stale lock of
// a crashed run included), the hand-over of a second start's document,
// parse errors, --help and --version, and the exit order after SIGTERM
// closes the window like a logout.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/app/AppTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace veloris::test::app;
using veloris::test::readText;

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/run-tests.sh runs under xvfb-run)";
        ASSERT_TRUE(demoCardError().empty()) << demoCardError();
        fs::copy_file(veloris::test::sourceDir() / "examples/mustervertrag.pdf", document());
    }

    fs::path document() const { return env_.dir() / "x.pdf"; }
    fs::path target() const { return env_.dir() / "y.pdf"; }

    // Waits for the window's initialisation line, then closes it with
    // SIGTERM and waits for the end; the exit status.
    int runUntilTheWindowIsUp(RunningProgram& program) {
        EXPECT_TRUE(program.started());
        const auto windowUp = [&] { return env_.log().find("velorisPdf: Init on PLATFORM_LINUX") != std::string::npos; };
        waitUntil([&] { return windowUp() || program.ended(); });
        EXPECT_TRUE(windowUp()) << env_.log() << program.output();
        program.terminate();
        return program.wait();
    }

    // Each text found after the one before it.
    static void expectInOrder(const std::string& text, const std::vector<std::string>& lines) {
        std::size_t from = 0;
        for (const std::string& line : lines) {
            const std::size_t at = text.find(line, from);
            ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
            from = at + line.size();
        }
    }

    AppEnvironment env_;
};

TEST_F(StartUpTest, firstStartWithADocumentAndATargetLogsItsLinesInOrderAndStoresTheDefaults) {
    RunningProgram program({document().string(), "-t", target().string()});
    EXPECT_EQ(runUntilTheWindowIsUp(program), 0) << program.output();

    const std::string log = env_.log();
    expectInOrder(log, {
        "MESSAGE START VELORISPDF V1.0 1.11.14.5\n",
        "MESSAGE " + (env_.dir() / "appdata/Norvik GmbH/CAs.pem").string() + "\n",
        "MESSAGE Veloris PDF started with 1 cmd line options arguments\n",
        "MESSAGE velorisPdf: parameter" + document().string() + "\n",
        "MESSAGE velorisPdf: Init on PLATFORM_LINUX\n",
        "MESSAGE velorisPdf: Convert pdf page 1\n",
        "MESSAGE velorisPdf: updateSlots\n",
        "PKCS11 module loaded: /usr/lib/softhsm/libsofthsm2.so",
    });
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    // The release build keeps the toolkit's debug lines out of the terminal
    // (the missing marker of a first start used to print one).
    EXPECT_EQ(program.output().find("Debug:"), std::string::npos) << program.output();
    // The marker for the signing client, created once in the user's store.
    const std::string marker = readText(env_.dir() / "config/Norvik GmbH/Veloris Client/settings.ini");
    EXPECT_NE(marker.find("[ShowSigFor]\nveloris-pdf = string:\n"), std::string::npos) << marker;

    // Closing wrote the form: the first start's defaults.
    const std::string settings = readText(env_.settingsFile());
    for (const char* line : {"qual = boolean:true", "visible = boolean:false", "zoom = integer:50",
                             "x = integer:50", "y = integer:50", "w = integer:1024", "h = integer:768",
                             "FullScreen = boolean:false", "Module = string:libvelorisp11.so"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(settings.find(std::string(line) + "\n"), std::string::npos) << settings;
    }
}

TEST_F(StartUpTest, slashIsASwitchOnlyInFrontOfADeclaredName) {
    // "/nq" is the switch; the absolute paths are the document and the target.
    RunningProgram program({"/nq", document().string(), "-t", target().string()});
    EXPECT_EQ(runUntilTheWindowIsUp(program), 0) << program.output();
    const std::string log = env_.log();
    EXPECT_NE(log.find("Veloris PDF started with 1 cmd line options arguments"), std::string::npos) << log;
    EXPECT_NE(log.find("velorisPdf: parameter" + document().string() + "\n"), std::string::npos) << log;
    // The advanced signature asked for on the command line reached the form.
    EXPECT_NE(readText(env_.settingsFile()).find("qual = boolean:false\n"), std::string::npos);
}

// A second start hands its document to the running window (or, without
// one, just brings it forward) and ends with 0; the window opens the
// document, which its recent documents then name.
TEST_F(StartUpTest, aSecondStartHandsItsDocumentToTheRunningWindowAndEndsWithZero) {
    RunningProgram first({});
    ASSERT_TRUE(waitUntil([&] { return env_.log().find("velorisPdf: Init on PLATFORM_LINUX") != std::string::npos; }))
        << first.output();
    const fs::path socket = env_.dir() / "run" / "veloris-pdf" / "window.socket";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); })) << env_.log();
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string handed;
    };
    const Case cases[] = {
        {"no document", {}, "(no document)"},
        {"a document", {document().string()}, document().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningProgram second(c.arguments);
        EXPECT_EQ(second.wait(), 0) << second.output();
        EXPECT_NE(env_.log().find("ERROR velorisPdf: Found another instance of velorisPdf. Close!"), std::string::npos)
            << env_.log();
        EXPECT_NE(env_.log().find("velorisPdf: handed over to the running window: " + c.handed), std::string::npos)
            << env_.log();
    }
    // The window has opened the handed document once it has read its fields.
    EXPECT_TRUE(waitUntil([&] { return env_.log().find(document().string() + " has ") != std::string::npos; }))
        << env_.log();
    first.terminate();
    EXPECT_EQ(first.wait(), 0) << first.output() << env_.log();
    const std::string settings = readText(env_.settingsFile());
    EXPECT_NE(settings.find("File1 = string:" + document().string() + "\n"), std::string::npos) << settings;
    EXPECT_FALSE(fs::exists(socket)) << "removed when the window ends";
}

TEST_F(StartUpTest, aLockThatNoRunningCopyHoldsDoesNotKeepTheProgramFromStarting) {
    // A process that has ended, as a crashed run leaves its lock behind.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string user = veloris::test::run({"id", "-un"}).out;
    const fs::path lock = env_.dir() / "run" / ("velorisPdf-" + user.substr(0, user.find('\n')));

    struct Case {
        const char* what;
        fs::perms mode;
        const char* logged;  // the ERROR line expected, or nullptr for none
    };
    const Case cases[] = {
        // The lock of a crashed run (owner-only, as the guard writes it): taken over.
        {"stale lock", fs::perms::owner_read | fs::perms::owner_write, nullptr},
        // A file planted with other permissions: the guard refuses it, the program starts unguarded.
        {"planted file", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
         "ERROR velorisPdf: Could not create the single-instance lock in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(env_.logFile());
        veloris::test::writeText(lock, std::to_string(gone));
        fs::permissions(lock, c.mode, fs::perm_options::replace);

        RunningProgram program({});
        EXPECT_EQ(runUntilTheWindowIsUp(program), 0) << program.output();
        const std::string log = env_.log();
        EXPECT_EQ(log.find("Found another instance"), std::string::npos) << log;
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
}

TEST_F(StartUpTest, aParseErrorEndsWithTheUsageMessageAndNoWindow) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* complaint;
    };
    const Case cases[] = {
        // Two documents: the parser allows one.
        {"two documents", {"a.pdf", "b.pdf"}, "Unexpected parameter 'b.pdf'"},
        // An undeclared switch.
        {"unknown switch", {"-x"}, "Unknown option"},
        // An option without its value.
        {"missing value", {"-t"}, "requires a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningProgram program(c.arguments);
        EXPECT_NE(program.wait(), 0);
        EXPECT_NE(program.output().find(c.complaint), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("Usage: "), std::string::npos) << program.output();
        EXPECT_NE(env_.log().find("ERROR velorisPdf: wxApp::OnInit failed. Close!"), std::string::npos);
        EXPECT_EQ(env_.log().find("velorisPdf: Init on"), std::string::npos) << "no window was made";
    }
}

TEST(StartUpInfo, helpAndVersionAnswerWithoutADisplay) {
    const std::string program = desktopProgram().string();
    const auto version = veloris::test::run({program, "--version"}, {}, {"DISPLAY="});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "veloris-pdf (Veloris PDF) 1.11.14.11\n");

    const auto help = veloris::test::run({program, "--help"}, {}, {"DISPLAY="});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* line : {"Usage: veloris-pdf", "-nq, --nonQualified", "fortgeschrittene Signatur",
                             "-t, --target=<str>", "Dateiname für signierte PDF-Dokumente", "-c, --convert",
                             "noconvert", "--version"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
    }
}

}  // namespace
