/*
 * Tests how the AppFolders singleton picks the user, common and temp folders from environment
 * variables. They also cover where it creates the log and product data folders and how joinPath
 * joins two paths. FolderEnv sets all six variables and closes the singleton around each case, so
 * the next instance() call is rebuilt from the environment just set. Tests must therefore create a
 * FolderEnv before they ask for folders.
 */
#include "infra/AppFolders.h"
#include "infra/Paths.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Norvik::AppFolders;
using Norvik::joinPath;
using veloris::test::ScopedEnv;
using veloris::test::TempDir;

namespace {

using Env = std::optional<std::string>;

// Every variable the folders depend on, set for one case; the folder object
// is rebuilt inside and destroyed afterwards.
struct FolderEnv {
    // The ScopedEnv members are set before the body runs, so close() discards any instance built
    // from the old values. The destructor body closes it again before the members restore the
    // variables.
    FolderEnv(Env appData, Env xdgDataHome, Env home, Env xdgDataDirs, Env temp, Env tmpDir)
        : appData_("APPDATA", appData),
          xdgDataHome_("XDG_DATA_HOME", xdgDataHome),
          home_("HOME", home),
          xdgDataDirs_("XDG_DATA_DIRS", xdgDataDirs),
          temp_("TEMP", temp),
          tmpDir_("TMPDIR", tmpDir) {
        AppFolders::close();
    }
    ~FolderEnv() { AppFolders::close(); }

    ScopedEnv appData_, xdgDataHome_, home_, xdgDataDirs_, temp_, tmpDir_;
};

TEST(AppFolders, UserCommonAndTempFoldersFollowTheEnvironment) {
    const std::nullopt_t unset = std::nullopt;
    struct Row {
        const char* why;
        Env appData, xdgDataHome, home, xdgDataDirs, temp, tmpDir;
        std::string user, common, tempFolder;
    };
    // The user folder comes from APPDATA, then XDG_DATA_HOME, then HOME/.local/share. The common
    // folder comes from the first absolute XDG_DATA_DIRS entry or /usr/share, and the temp folder
    // from TEMP, then TMPDIR, then /tmp. For "XDG folders next", APPDATA is unset, so the user
    // folder is /x plus the fixed folder name; TEMP is unset, so the temp folder is /u.
    const Row rows[] = {
        {"APPDATA wins", "/a", "/x", "/h", "/d1:/d2", "/t", "/u",
         "/a/Norvik GmbH", "/d1/Norvik GmbH", "/t"},
        {"XDG folders next", unset, "/x", "/h", "/d2", unset, "/u",
         "/x/Norvik GmbH", "/d2/Norvik GmbH", "/u"},
        {"defaults", unset, unset, "/h", unset, unset, unset,
         "/h/.local/share/Norvik GmbH", "/usr/share/Norvik GmbH", "/tmp"},
        {"empty counts as unset", "", "", "/h/", "", "", "",
         "/h/.local/share/Norvik GmbH", "/usr/share/Norvik GmbH", "/tmp"},
        {"relative XDG entries are ignored", unset, "rel", "/h", "rel:/d3", unset, unset,
         "/h/.local/share/Norvik GmbH", "/d3/Norvik GmbH", "/tmp"},
        {"trailing slash is not doubled", "/a/", unset, "/h", unset, unset, unset,
         "/a/Norvik GmbH", "/usr/share/Norvik GmbH", "/tmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        FolderEnv env(row.appData, row.xdgDataHome, row.home, row.xdgDataDirs, row.temp, row.tmpDir);
        const AppFolders& folders = AppFolders::instance();
        EXPECT_EQ(folders.userFolder(), row.user);
        EXPECT_EQ(folders.commonFolder(), row.common);
        EXPECT_EQ(folders.tempFolder(), row.tempFolder);
        EXPECT_EQ(folders.baseFolder(AppFolders::UserFolder), row.user);
        EXPECT_EQ(folders.baseFolder(AppFolders::CommonFolder), row.common);
        // A kind that is neither the user nor the common folder falls back to the temp folder.
        EXPECT_EQ(folders.baseFolder(7), row.tempFolder);  // unknown kinds mean temp
    }
}

TEST(AppFolders, ModuleFolderIsTheFolderOfTheRunningProgram) {
    const std::string module = AppFolders::instance().moduleFolder();
    ASSERT_FALSE(module.empty());
    // The module folder keeps its trailing separator, unlike the three base folders above.
    EXPECT_EQ(module.back(), '/');
    // The test program is built into <build>/tests/.
    EXPECT_TRUE(fs::equivalent(module, veloris::test::binaryDir() / "tests"));
}

TEST(AppFolders, LogFolderIsCreatedBelowTheUsersDataFolder) {
    TempDir dir;
    // A Windows or a POSIX separator on the subfolder gives the same result, ending in "/".
    for (const char* subfolder : {"Log\\", "Log/"}) {
        SCOPED_TRACE(subfolder);
        FolderEnv env(dir.path().string(), std::nullopt, "/h", std::nullopt, std::nullopt, std::nullopt);
        AppFolders& folders = AppFolders::instance();
        // A FolderEnv is made in each iteration, so the second pass also starts with no log folder
        // registered.
        EXPECT_EQ(folders.logFolder(), "");  // nothing registered yet
        folders.registerLogFolder("Veloris PDF", subfolder);
        const std::string log = folders.logFolder();
        EXPECT_EQ(log, dir.path().string() + "/Norvik GmbH/Veloris PDF/Log/");
        EXPECT_TRUE(fs::is_directory(log));
        EXPECT_EQ(folders.productName(), "Veloris PDF");
    }
}

TEST(AppFolders, LogFolderThatCannotBeCreatedIsStillReturned) {
    TempDir dir;
    veloris::test::writeText(dir / "file", "not a folder");
    // APPDATA names a regular file, so no folder can be made below it, yet the computed path is
    // still returned.
    FolderEnv env((dir / "file").string(), std::nullopt, "/h", std::nullopt, std::nullopt, std::nullopt);
    AppFolders& folders = AppFolders::instance();
    folders.registerLogFolder("Veloris PDF", "Log/");
    EXPECT_EQ(folders.logFolder(), (dir / "file").string() + "/Norvik GmbH/Veloris PDF/Log/");
}

// Changes the working folder while it lives.
class ScopedWorkingFolder {
public:
    // The old working folder is captured in the initializer, before the body changes it.
    explicit ScopedWorkingFolder(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
    ~ScopedWorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(AppFolders, ProductDataFolderIsInTheUsersFolderWhenThatExists) {
    TempDir dir;
    FolderEnv env(dir.path().string(), std::nullopt, "/h", std::nullopt, std::nullopt, std::nullopt);
    const std::string folder = AppFolders::instance().productDataFolder();
    EXPECT_EQ(folder, dir.path().string() + "/Norvik GmbH/Veloris PDF");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(AppFolders, ProductDataFolderFallsBackToTheWorkingFolder) {
    TempDir dir;
    ScopedWorkingFolder cwd(dir.path());
    // APPDATA names a folder that does not exist, so the product folder becomes the relative
    // "Veloris PDF" in the working folder. The missing folder is not created.
    FolderEnv env((dir / "missing").string(), std::nullopt, "/h", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(AppFolders::instance().productDataFolder(), "Veloris PDF");
    EXPECT_TRUE(fs::is_directory(dir / "Veloris PDF"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(JoinPath, AddsExactlyOneSeparator) {
    struct Row {
        std::string a, b, joined;
    };
    // In each row the separators at the joint are counted, and the result must carry exactly one
    // of them.
    const Row rows[] = {
        {"/x/", "/y", "/x/y"},         // one leading separator of b is dropped
        {"C:\\x\\", "\\y", "C:\\x\\y"},  // backslashes count as separators
        {"/x", "y", "/x/y"},           // the added separator is "/"
        {"/x\\", "y", "/x\\y"},
        {"", "y", "y"},                // nothing added to an empty a
        {"", "/y", "y"},
        {"/x", "", "/x/"},             // an empty b leaves a with its separator
        {"/x", "//y", "/x//y"},        // only one separator of b is dropped
        {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a + " + " + row.b);
        EXPECT_EQ(joinPath(row.a, row.b), row.joined);
    }
}

}  // namespace
