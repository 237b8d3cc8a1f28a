/*
 * Tests the registration of the program's settings on a file-backed Config, the first-start values
 * that storeDefaults writes, and Settings load, save, rememberDocument and dump. Each fixture test
 * gets a temporary folder holding settings.ini and its own HOME, so the defaults taken from home
 * are predictable. SetUp registers the settings on store, and reopened() registers a second Config
 * on the same file, so checks read back what actually reached disk. The last test uses the
 * process-wide Config instead, and closes it before and after.
 */
#include "infra/Config.h"
#include "infra/ConfigImpl_File.h"
#include "infra/Settings.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Norvik::Config;
using Norvik::ConfigImpl_File;
using Norvik::Settings;
namespace SettingId = Norvik::SettingId;
using veloris::test::ScopedEnv;
using veloris::test::ScopedLog;
using veloris::test::TempDir;

namespace {

// Registered settings on a settings file in a temporary folder, with HOME
// pointing at a folder of its own.
class SettingsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir exists before home points HOME at dir/home,
    // and HOME is in place before SetUp registers store.
    SettingsTest() : home("HOME", (dir / "home").string()) {}

    void SetUp() override { registerOn(store); }

    // ASSERT_TRUE in a void helper returns only from this helper. A failed init skips
    // registerSettings, but the calling test keeps running.
    void registerOn(Config& config) {
        // The Config and its file backend get the same application name, and the backend reads and
        // writes settings.ini in the temporary folder.
        ASSERT_TRUE(config.init("Veloris PDF", std::make_unique<ConfigImpl_File>("Veloris PDF", file().string())));
        Norvik::registerSettings(config);
    }

    fs::path file() const { return dir / "settings.ini"; }

    // What the file holds, seen through a second store.
    Config& reopened() {
        // Replacing fresh discards the previous second store, so each call reads the file as it is
        // now. The returned reference stays valid until the next call or the end of the fixture.
        fresh = std::make_unique<Config>();
        registerOn(*fresh);
        return *fresh;
    }

    TempDir dir;
    ScopedEnv home;
    Config store;
    std::unique_ptr<Config> fresh;
};

// Each registered id must map to its section path and value name, where an empty path means the
// top level. Of the recent-file entries, only the first and the eighth are checked here.
TEST_F(SettingsTest, IdsAreRegisteredAtTheirLocations) {
    struct Row {
        std::int32_t id;
        const char* path;
        const char* name;
    };
    const Row rows[] = {
        {0, "", "XML Path"},         {2, "", "Img Path"},           {4, "", "Img Dir"},
        {6, "", "Pdf Dir"},          {8, "", "Pdf OutDir"},         {14, "", "Version"},
        {16, "Log", "Logging"},      {18, "Log", "LogRotation"},    {20, "Log", "DebugOutputString"},
        {22, "Log", "Verbose"},      {24, "Look", "x"},             {26, "Look", "y"},
        {28, "Look", "w"},           {30, "Look", "h"},             {32, "Look", "FullScreen"},
        {34, "Signature", "convert"}, {36, "Signature", "xpos"},    {38, "Signature", "ypos"},
        {40, "Signature", "qual"},   {42, "Signature", "zoom"},     {44, "Signature", "visible"},
        {46, "Signature", "reason"}, {48, "Signature", "location"}, {50, "Signature", "dpi"},
        {52, "Token", "Module"},     {54, "Log", "LogArchives"},
        {56, "Signature", "TsaUrl"}, {58, "Signature", "TsaPolicy"}, {60, "Signature", "TsaUser"}, {62, "Signature", "timestamp"},
        {64, "Verification", "Online"}, {66, "Verification", "RequireRevocation"}, {68, "Recent", "File1"},
        {82, "Recent", "File8"},     {84, "Window", "Language"},    {86, "Signature", "level"},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE tags every failure in this pass with the id, because all rows share one set
        // of assertions.
        SCOPED_TRACE(row.id);
        const Config::Entry* entry = store.entry(row.id);
        // ASSERT stops the test at the first unregistered id, before entry is dereferenced.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, row.path);
        EXPECT_EQ(entry->valueName, row.name);
    }
}

// storeDefaults writes each start value, and the second store shows that it was persisted. Folder
// defaults depend on the environment: PdfDir and PdfOutDir take HOME (dir/home from the fixture),
// and ImgDir takes the current working folder.
TEST_F(SettingsTest, FirstStartStoresEveryStartValue) {
    Norvik::storeDefaults(store);
    Config& stored = reopened();
    const std::string home = (dir / "home").string();
    const std::string cwd = fs::current_path().string();
    struct Text {
        std::int32_t id;
        std::string value;
    };
    // Version, ImgPath, Location and Reason are stored as empty strings, so their getters report
    // success. XmlPath, checked below, is not stored at all.
    for (const Text& row : {Text{SettingId::Version, ""}, Text{SettingId::ImgDir, cwd}, Text{SettingId::ImgPath, ""},
                            Text{SettingId::PdfDir, home}, Text{SettingId::PdfOutDir, home},
                            Text{SettingId::Location, ""}, Text{SettingId::Reason, ""},
                            Text{SettingId::TokenModule, "libvelorisp11.so"}}) {
        SCOPED_TRACE(row.id);
        // "unset" differs from every expected value, so a GetString that returns true without
        // writing still fails the comparison.
        std::string value = "unset";
        EXPECT_TRUE(stored.GetString(row.id, value));
        EXPECT_EQ(value, row.value);
    }
    struct Flag {
        std::int32_t id;
        bool value;
    };
    for (const Flag& row : {Flag{SettingId::Logging, true}, Flag{SettingId::Verbose, true},
                            Flag{SettingId::LogRotation, true}, Flag{SettingId::DebugOutputString, true},
                            Flag{SettingId::Convert, false}, Flag{SettingId::Qualified, true},
                            Flag{SettingId::Visible, false}}) {
        SCOPED_TRACE(row.id);
        // Starting from the opposite of the expected value makes a getter that reports success
        // without assigning fail the check.
        bool value = !row.value;
        EXPECT_TRUE(stored.GetBoolean(row.id, value));
        EXPECT_EQ(value, row.value);
    }
    struct Number {
        std::int32_t id;
        std::int32_t value;
    };
    // The four window values are stored as -1, the marker that load treats as no value.
    for (const Number& row : {Number{SettingId::WindowX, -1}, Number{SettingId::WindowY, -1},
                              Number{SettingId::WindowW, -1}, Number{SettingId::WindowH, -1},
                              Number{SettingId::XPos, 100}, Number{SettingId::YPos, 100},
                              Number{SettingId::Zoom, 50}, Number{SettingId::Dpi, 180}}) {
        SCOPED_TRACE(row.id);
        // Zero is not among the expected numbers, so an unassigned result is caught here too.
        std::int32_t value = 0;
        EXPECT_TRUE(stored.GetInteger(row.id, value));
        EXPECT_EQ(value, row.value);
    }
    // Not stored at start.
    std::string xmlPath;
    bool fullScreen = false;
    // XmlPath and FullScreen get no start value, so both getters report absence.
    EXPECT_FALSE(stored.GetString(SettingId::XmlPath, xmlPath));
    EXPECT_FALSE(stored.GetBoolean(SettingId::FullScreen, fullScreen));

    // load does not take the stored -1 geometry and keeps the Settings defaults 50, 50, 1024 and
    // 768 instead.
    Settings settings;
    settings.load(stored);
    EXPECT_EQ(settings.window.x, 50);
    EXPECT_EQ(settings.window.y, 50);
    EXPECT_EQ(settings.window.w, 1024);
    EXPECT_EQ(settings.window.h, 768);
    EXPECT_FALSE(settings.window.maximized);
    EXPECT_EQ(settings.pdfDir, home);
    EXPECT_EQ(settings.signature.sigImgDir, cwd);
    EXPECT_EQ(settings.tokenModule, "libvelorisp11.so");
}

// storeDefaults leaves stored non-empty values alone, and also keeps an empty ImgPath or Reason
// and a width of 0. An empty PdfOutDir, ImgDir or TokenModule counts as missing and gets its
// default again.
TEST_F(SettingsTest, StoreDefaultsKeepsStoredValuesButRefillsEmptyFolders) {
    store.SetBoolean(SettingId::Logging, false);
    store.SetInteger(SettingId::Zoom, 77);
    store.SetString(SettingId::PdfDir, "/docs");
    store.SetString(SettingId::PdfOutDir, "");   // empty: home again
    store.SetString(SettingId::ImgDir, "");      // empty: working folder again
    store.SetString(SettingId::ImgPath, "");     // empty stays empty
    store.SetString(SettingId::Reason, "");
    store.SetString(SettingId::TokenModule, ""); // without a module no card: default again
    store.SetInteger(SettingId::WindowW, 0);
    // This runs after the values are set, as on a later start with an existing file.
    Norvik::storeDefaults(store);

    Settings s;
    s.load(store);
    EXPECT_FALSE(s.logging);
    EXPECT_EQ(s.signature.zoom, 77);
    EXPECT_EQ(s.pdfDir, "/docs");
    // The emptied output folder came back as HOME, which is dir/home.
    EXPECT_EQ(s.pdfOutDir, (dir / "home").string());
    EXPECT_EQ(s.signature.sigImgDir, fs::current_path().string());
    EXPECT_EQ(s.signature.sigImgPath, "");
    EXPECT_EQ(s.tokenModule, "libvelorisp11.so");
    // Zero is not negative, so load takes it instead of the default of 1024.
    EXPECT_EQ(s.window.w, 0);
}

// load takes a stored width only when it is zero or above. A negative or missing width leaves the
// Settings default of 1024.
TEST_F(SettingsTest, WindowGeometryIsTakenOnlyWhenNotNegative) {
    struct Row {
        std::optional<std::int32_t> stored;
        std::int32_t loaded;
    };
    const Row rows[] = {
        {-1, 1024},           // first-start marker keeps the default
        {-5, 1024},
        {0, 0},               // zero is a real value
        {800, 800},
        {std::nullopt, 1024}, // missing keeps the default
    };
    for (const Row& row : rows) {
        // A missing value is traced as -999, a number that no row stores.
        SCOPED_TRACE(row.stored.value_or(-999));
        if (row.stored) {
            // Every row overwrites or removes the same key, so no row sees an earlier row's width.
            ASSERT_TRUE(store.SetInteger(SettingId::WindowW, *row.stored));
        } else {
            store.RemoveKey(SettingId::WindowW);
        }
        Settings s;
        s.load(store);
        EXPECT_EQ(s.window.w, row.loaded);
    }
}

// With nothing stored in the store, load leaves every field as it was before the call.
TEST_F(SettingsTest, LoadFromAnEmptyStoreKeepsEveryDefault) {
    Settings s;
    // pdfDir is set beforehand to show that load does not clear a field for which it finds no
    // value.
    s.pdfDir = "keep";
    s.load(store);
    const Settings defaults;
    EXPECT_EQ(s.pdfDir, "keep");
    EXPECT_EQ(s.logging, defaults.logging);
    EXPECT_EQ(s.signature.isQualified, true);
    EXPECT_EQ(s.signature.dpi, 180);
    EXPECT_EQ(s.signature.zoom, 50);
    EXPECT_EQ(s.signature.xpos, 100);
    EXPECT_EQ(s.signature.ypos, 100);
    EXPECT_EQ(s.tokenModule, "libvelorisp11.so");
}

// save writes the persisted fields, and load through a second store over the same file gives them
// back. The string values include non-ASCII bytes, a newline, an '=' and URL query characters, the
// numbers include 0 and 1, and several flags are flipped from their defaults.
TEST_F(SettingsTest, SaveAndLoadRoundTripEveryField) {
    Settings out;
    out.version = "1.11.14.11";
    out.pdfDir = "/docs/in";
    out.pdfOutDir = "/docs/out";
    out.debugOutputString = false;
    out.logging = false;
    out.logRotation = false;
    out.verbose = false;
    // In order: x, y, w, h, maximized, then language, as the checks below read them back.
    out.window = {10, 20, 640, 480, true, "en"};
    out.signature.doConvert = true;
    out.signature.isVisible = true;
    out.signature.isQualified = false;
    out.signature.location = "M\xfcnchen";
    out.signature.reason = "Freigabe\nmit Zeilenumbruch = ja";
    out.signature.dpi = 300;
    out.signature.zoom = 1;
    out.signature.xpos = 0;
    out.signature.ypos = 99;
    out.signature.sigImgPath = "/img/a.png";
    out.signature.sigXMLPath = "/img/seal.xml";
    out.signature.sigImgDir = "/img";
    out.tokenModule = "/usr/lib/softhsm/libsofthsm2.so";
    out.signature.tsaUrl = "https://tsa.example/rfc3161?a=1&b=2";
    out.signature.tsaPolicy = "1.3.6.1.4.1.99999.1.2";
    out.signature.tsaUser = "erika";
    // Both verification flags are on.
    out.verification = {true, true};
    out.signature.level = "B-LTA";
    out.recentDocuments = {"/docs/a.pdf", "/docs/b.pdf"};
    out.save(store);

    Settings in;
    in.load(reopened());
    // save does not persist version, so in keeps its empty default.
    EXPECT_EQ(in.version, "");  // not stored
    EXPECT_EQ(in.pdfDir, out.pdfDir);
    EXPECT_EQ(in.pdfOutDir, out.pdfOutDir);
    EXPECT_EQ(in.debugOutputString, false);
    EXPECT_EQ(in.logging, false);
    EXPECT_EQ(in.logRotation, false);
    EXPECT_EQ(in.verbose, false);
    EXPECT_EQ(in.window.x, 10);
    EXPECT_EQ(in.window.y, 20);
    EXPECT_EQ(in.window.w, 640);
    EXPECT_EQ(in.window.h, 480);
    EXPECT_EQ(in.window.maximized, true);
    EXPECT_EQ(in.window.language, "en");
    EXPECT_EQ(in.signature.level, "B-LTA");
    EXPECT_EQ(in.recentDocuments, out.recentDocuments);
    EXPECT_EQ(in.signature.doConvert, true);
    EXPECT_EQ(in.signature.isVisible, true);
    EXPECT_EQ(in.signature.isQualified, false);
    EXPECT_EQ(in.signature.location, out.signature.location);
    EXPECT_EQ(in.signature.reason, out.signature.reason);
    EXPECT_EQ(in.signature.dpi, 300);
    EXPECT_EQ(in.signature.zoom, 1);
    EXPECT_EQ(in.signature.xpos, 0);
    EXPECT_EQ(in.signature.ypos, 99);
    EXPECT_EQ(in.signature.sigImgPath, out.signature.sigImgPath);
    EXPECT_EQ(in.signature.sigXMLPath, out.signature.sigXMLPath);
    EXPECT_EQ(in.signature.sigImgDir, out.signature.sigImgDir);
    EXPECT_EQ(in.tokenModule, out.tokenModule);
    EXPECT_EQ(in.signature.tsaUrl, out.signature.tsaUrl);
    EXPECT_EQ(in.signature.tsaPolicy, out.signature.tsaPolicy);
    EXPECT_EQ(in.signature.tsaUser, out.signature.tsaUser);
    EXPECT_TRUE(in.verification.online);
    EXPECT_TRUE(in.verification.requireRevocation);
}

// The Datei menu's recent documents: newest first, each once, the oldest
// dropped beyond eight; a shorter list saved later leaves no old entries.
TEST_F(SettingsTest, RecentDocumentsKeepTheNewestEightOnceEach) {
    Settings out;
    // Ten documents go into a list of eight. After the loop, 1.pdf and 2.pdf have been dropped,
    // which leaves 10.pdf down to 3.pdf, newest first.
    for (int i = 1; i <= 10; ++i) out.rememberDocument("/docs/" + std::to_string(i) + ".pdf");
    // 5.pdf is already listed, so it moves to the front without a duplicate and without pushing
    // 3.pdf out: 5, 10, 9, 8, 7, 6, 4, 3.
    out.rememberDocument("/docs/5.pdf");  // opened again: moves to the front
    // An empty path leaves the list unchanged.
    out.rememberDocument("");             // nothing to remember
    const std::vector<std::string> expected{"/docs/5.pdf", "/docs/10.pdf", "/docs/9.pdf", "/docs/8.pdf",
                                            "/docs/7.pdf", "/docs/6.pdf",  "/docs/4.pdf", "/docs/3.pdf"};
    EXPECT_EQ(out.recentDocuments, expected);
    out.save(store);
    Settings in;
    in.load(reopened());
    EXPECT_EQ(in.recentDocuments, expected);

    // Assigning the list directly bypasses rememberDocument. The next save must still remove the
    // seven entries beyond the first.
    out.recentDocuments = {"/docs/only.pdf"};
    out.save(store);
    Settings shorter;
    shorter.load(reopened());
    EXPECT_EQ(shorter.recentDocuments, std::vector<std::string>{"/docs/only.pdf"});
    // Searching the raw file shows that the old second entry was removed from disk, not just
    // skipped by load.
    EXPECT_EQ(veloris::test::readText(file()).find("/docs/10.pdf"), std::string::npos);
}

// dump logs a fixed list of fields, one per line with the velorisPdf prefix, between a heading and
// two rules of 40 dashes. Fields not set here show the Settings defaults: qualified 1, convert 0,
// dpi 180 and zoom 50.
TEST_F(SettingsTest, DumpWritesTheConfigLinesAtMessageLevel) {
    // ScopedLog gives both the collected messages and the log file for the checks below.
    ScopedLog log;
    Settings s;
    s.window.maximized = true;
    s.signature.isVisible = true;
    s.signature.location = "Berlin";
    s.signature.reason = "Pr\xfc" "fung";
    s.signature.xpos = 12;
    s.signature.ypos = -3;
    s.signature.sigXMLPath = "/s/seal.xml";
    s.signature.sigImgDir = "/s";
    s.dump();
    const std::string rule = "velorisPdf: " + std::string(40, '-');
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "velorisPdf: Config dump",
                                  rule,
                                  "velorisPdf: window.maximized: 1",
                                  "velorisPdf: signature.isVisible:1",
                                  "velorisPdf: signature.isQualified:1",
                                  "velorisPdf: signature.doConvert:0",
                                  "velorisPdf: signature.location:Berlin",
                                  "velorisPdf: signature.reason:Pr\xfc" "fung",
                                  "velorisPdf: signature.dpi:180",
                                  "velorisPdf: signature.zoom:50",
                                  "velorisPdf: signature.xpos:12",
                                  "velorisPdf: signature.ypos:-3",
                                  "velorisPdf: signature.sigXMLPath:/s/seal.xml",
                                  "velorisPdf: signature.sigImgPath:",
                                  "velorisPdf: signature.sigImgDir:/s",
                                  rule,
                              }));
    for (const auto& line : veloris::test::readLines(log.file())) {
        // Characters 19 to 32 of each log file line hold the level column, and every dump line
        // must be at message level.
        EXPECT_EQ(line.substr(19, 14), "      MESSAGE ");
    }
}

// Without an explicit Config, registerSettings and storeDefaults act on the process-wide instance.
// That instance places settings.ini two folders below XDG_CONFIG_HOME.
TEST(SettingsRegistration, RegistersOnTheProcessWideStore) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().string());
    ScopedEnv home("HOME", dir.path().string());
    // Closing first discards any instance left open, so this one is set up under the temporary
    // environment.
    Config::close();
    Norvik::registerSettings();
    Norvik::storeDefaults();
    EXPECT_TRUE(Config::instance().ready());
    EXPECT_TRUE(fs::is_regular_file(dir / "Norvik GmbH" / "Veloris PDF" / "settings.ini"));
    Settings s;
    s.load(Config::instance());
    // HOME is the temporary folder here, so the home-based PdfDir default is that folder.
    EXPECT_EQ(s.pdfDir, dir.path().string());
    // Closing again keeps later tests from using the temporary settings file.
    Config::close();
}

}  // namespace
