/*
 * Test helpers for the desktop program. startToolkit starts wxWidgets once per process with a
 * German interface. The demo card and its local revocation service are built once, on first use,
 * and shared by every test. AppEnvironment points the program's per-user folders and PKCS#11
 * module at a temporary directory. RunningProgram starts the real program with stdin from
 * /dev/null and its output captured to a file, and kills it if it is still running when the object
 * dies.
 */
#include "tests/app/AppTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>

#include "app/ToolkitLanguage.h"
#include "tests/support/LocalServer.h"

extern char** environ;

namespace veloris::test::app {

namespace fs = std::filesystem;

bool startToolkit() {
    // The lambda runs once. Every later call returns the same result, including false when there
    // is no DISPLAY.
    static const bool started = [] {
        if (!std::getenv("DISPLAY")) return false;
        // These are static so the pointers handed to wxEntryStart stay valid for the life of the
        // process.
        static char name[] = "veloris_app_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // A failed toolkit assertion fails the test instead of opening a
        // dialog that nobody answers.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& message) {
            ADD_FAILURE() << "wxWidgets assertion " << cond.utf8_string() << " in " << func.utf8_string() << " ("
                          << file.utf8_string() << ":" << line << "): " << message.utf8_string();
        });
        wxApp::SetInstance(new wxApp);
        if (!wxEntryStart(argc, argv)) return false;
        // A German user's language, on a machine that may have no German
        // locale but C.UTF-8 (gettext honours LANGUAGE under it).
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LANGUAGE", "de", 1);
        useWindowLanguage("");  // as the program's start-up does: German here
        // Vendor and application names make up the "Norvik GmbH/Veloris PDF" folders that logFile
        // and settingsFile expect.
        wxTheApp->SetVendorName("Norvik GmbH");
        wxTheApp->SetAppName("Veloris PDF");
        wxInitAllImageHandlers();
        return wxTheApp->CallOnInit();
    }();
    return started;
}

namespace {

// The card's certificates name a revocation service of ours (OCSP, CRLs,
// CA certificates), which serves links to the card's folders: they exist
// only once the card is made with the service's address.
struct DemoCardState {
    // Members are built in declaration order, so links and service exist before dir. The service
    // gets the link paths before the symlinks exist, and the URL variable is set only while the
    // card is made.
    DemoCardState()
        : service(std::vector<std::string>{(sourceDir() / "scripts" / "demo-revocation.py").string(),
                                           (links.path() / "pki").string(), (links.path() / "tsa").string()}) {
        setenv("DEMO_REVOCATION_URL", service.address().c_str(), 1);
        error = makeDemoCard(dir.path());
        unsetenv("DEMO_REVOCATION_URL");
        std::error_code ignored;
        // Errors are ignored, for example when a link already exists.
        fs::create_directory_symlink(dir.path() / "pki", links.path() / "pki", ignored);
        fs::create_directory_symlink(dir.path() / "tsa", links.path() / "tsa", ignored);
    }
    TempDir links;
    LocalServer service;
    TempDir dir;
    std::string error;
};

DemoCardState& demoCard() {
    // A function-local static, built on first use, so only tests that need the card pay for making
    // it.
    static DemoCardState state;
    return state;
}

}  // namespace

const std::string& demoCardError() { return demoCard().error; }
fs::path demoCardFolder() { return demoCard().dir.path(); }
std::string demoRevocationUrl() { return demoCard().service.address(); }

AppEnvironment::AppEnvironment()
    : appdata_("APPDATA", (dir_ / "appdata").string()),
      config_("XDG_CONFIG_HOME", (dir_ / "config").string()),
      runtime_("XDG_RUNTIME_DIR", (dir_ / "run").string()),
      module_("VELORIS_PKCS11_MODULE", kSoftHsm),
      mirror_("VELORIS_LOG_STDERR", std::nullopt) {
    fs::create_directories(dir_ / "run");
    // The run folder is made owner-only (0700), the mode the XDG base directory rules ask of
    // XDG_RUNTIME_DIR.
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

fs::path AppEnvironment::logFile() const { return dir_ / "appdata/Norvik GmbH/Veloris PDF/Log/velorisPdf.log"; }
fs::path AppEnvironment::settingsFile() const { return dir_ / "config/Norvik GmbH/Veloris PDF/settings.ini"; }

std::string AppEnvironment::log() const {
    std::error_code error;
    // A missing log reads as an empty string.
    return fs::exists(logFile(), error) ? readText(logFile()) : std::string();
}

fs::path desktopProgram() { return binaryDir() / "bin" / "veloris-pdf"; }

RunningProgram::RunningProgram(const std::vector<std::string>& arguments) {
    const std::string program = desktopProgram().string();
    const std::string output = (dir_ / "output.txt").string();
    std::vector<char*> argv;
    // The const_casts are safe for spawning because the strings outlive the posix_spawn call in
    // this constructor.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Stderr is a copy of stdout, so both streams land interleaved in output.txt.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A failed spawn leaves pid_ at -1. ended() then reports true and wait returns -1.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

RunningProgram::~RunningProgram() {
    // The program is killed and reaped so no running or zombie process outlives the test.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void RunningProgram::terminate() {
    // SIGTERM lets the program shut down by itself; it is reaped later by ended() or the
    // destructor.
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGTERM);
}

bool RunningProgram::ended() {
    if (pid_ <= 0 || ended_) return true;
    int status = 0;
    // WNOHANG makes this a poll. A death by signal records -1 as the status.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int RunningProgram::wait(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    // -1 means no process or a timeout; otherwise the exit code is returned.
    if (!waitUntil([this] { return ended(); }, limit)) return -1;
    return status_;
}

std::string RunningProgram::output() const {
    std::error_code error;
    return fs::exists(dir_ / "output.txt", error) ? readText(dir_ / "output.txt") : std::string();
}

}  // namespace veloris::test::app
