/*
 * Tests the Config front end over the file back end. Entries are registered under integer ids with
 * a value name and a backslash-separated key path, then read and written through typed getters and
 * setters. Each failure is expected as an exact message in the captured error sink, so both the
 * texts and the codes are checked. The fixture's file lies in a folder that does not exist yet,
 * and reopened() builds a second store on the same file to show what was really written. Tests
 * cover type conversion on reading, name matching, subkey listing and removal.
 */
#include "infra/Config.h"
#include "infra/ConfigImpl_File.h"
#include "tests/infra/InfraTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using Norvik::Config;
using Norvik::ConfigImpl_File;
using veloris::test::ErrorSinkCapture;
using veloris::test::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deep lies three levels down and Child lies below Root; Unnamed has an empty value name.
enum Id : std::int32_t { Value = 1, Other = 2, App = 3, Root = 4, Deep = 5, Child = 6, Unnamed = 7 };

// A store on a settings file in a folder that does not exist yet.
class ConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only init's result is asserted; the results of the addEntry calls are not checked.
        ASSERT_TRUE(store.init("Veloris PDF", std::make_unique<ConfigImpl_File>("Veloris PDF", file().string())));
        store.addEntry(Value, "Value", "Test");
        store.addEntry(Other, "Other", "Test");
        store.addEntry(App, "AppValue", "");
        store.addEntry(Root, "x", "Root");
        store.addEntry(Deep, "v", "A\\B\\C");
        store.addEntry(Child, "v", "Root\\Child");
        store.addEntry(Unnamed, "", "Test");
    }

    // The test never creates the cfg folder, so the first write must create it.
    fs::path file() const { return dir / "cfg" / "settings.ini"; }

    // A second store on the same file: what the file itself keeps.
    Config& reopened() {
        fresh = std::make_unique<Config>();
        fresh->init("Veloris PDF", std::make_unique<ConfigImpl_File>("Veloris PDF", file().string()));
        fresh->addEntry(Value, "Value", "Test");
        fresh->addEntry(App, "AppValue", "");
        return *fresh;
    }

    TempDir dir;
    Config store;
    std::unique_ptr<Config> fresh;
    ErrorSinkCapture errors;
};

TEST(ConfigFront, NotReadyStoreRegistersNothingAndReadsNothing) {
    ErrorSinkCapture errors;
    Config store;
    // Before init even addEntry fails, and reads and writes fail without touching the output;
    // errors are captured here but not checked.
    EXPECT_FALSE(store.addEntry(1, "x", ""));
    std::int32_t n = 9;
    EXPECT_FALSE(store.GetInteger(1, n));
    EXPECT_FALSE(store.SetInteger(1, 5));
    EXPECT_EQ(n, 9);
}

TEST_F(ConfigStoreTest, UnknownIdFailsLeavesOutputAndReportsNullEntry) {
    std::int32_t n = 9;
    std::string s = "keep";
    bool b = true;
    Bytes bin{1};
    EXPECT_FALSE(store.GetInteger(99, n));
    EXPECT_FALSE(store.GetString(99, s));
    EXPECT_FALSE(store.GetBoolean(99, b));
    EXPECT_FALSE(store.GetBinary(99, bin));
    EXPECT_FALSE(store.SetInteger(99, 1));
    EXPECT_EQ(n, 9);
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(b);
    EXPECT_EQ(bin, Bytes{1});
    // Each of the five calls with an unregistered id reports the same message, and every output
    // keeps its earlier value.
    EXPECT_EQ(errors.messages, std::vector<std::string>(5, "config entry is NULL"));
    EXPECT_EQ(store.entry(99), nullptr);
}

TEST_F(ConfigStoreTest, InitOnAReadyStoreKeepsItsBackEnd) {
    // A second init returns true but changes nothing: the first name and back end stay.
    EXPECT_TRUE(store.init("Something else"));
    EXPECT_EQ(store.applicationName(), "Veloris PDF");
    ASSERT_NE(store.entry(Value), nullptr);
    // addEntry on an id that is already taken replaces the entry instead of failing.
    EXPECT_TRUE(store.addEntry(Value, "Renamed", "Elsewhere"));  // replaces the entry
    EXPECT_EQ(store.entry(Value)->valueName, "Renamed");
    EXPECT_EQ(store.entry(Value)->path, "Elsewhere");
}

TEST_F(ConfigStoreTest, MissingFileKeyAndValueAreReportedAndLeaveTheOutput) {
    std::int32_t n = 9;
    EXPECT_FALSE(store.GetInteger(Value, n));  // no file at all
    // Writing Other creates the Test key, so the following reads reach the key and fail only on
    // the value, and each message names its getter.
    ASSERT_TRUE(store.SetInteger(Other, 1));   // now the key exists, the value not
    EXPECT_FALSE(store.GetInteger(Value, n));
    std::string s = "keep";
    EXPECT_FALSE(store.GetString(Value, s));
    bool b = true;
    EXPECT_FALSE(store.GetBoolean(Value, b));
    Bytes bin{7};
    EXPECT_FALSE(store.GetBinary(Value, bin));
    EXPECT_FALSE(store.GetInteger(Root, n));  // key missing
    EXPECT_EQ(n, 9);
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(b);
    EXPECT_EQ(bin, Bytes{7});
    // A missing file, key and value all give the same code; only the step text differs.
    EXPECT_EQ(errors.messages, (std::vector<std::string>{
                                   "Error RegOpenKeyExA 2",
                                   "Error RegQueryValueExA (GetInteger) 2",
                                   "Error RegQueryValueExA (GetString) 2",
                                   "Error RegQueryValueExA (GetBoolean) 2",
                                   "Error RegQueryValueExA (GetBinary (NULL)) 2",
                                   "Error RegOpenKeyExA 2",
                               }));
}

TEST_F(ConfigStoreTest, TypedValuesSurviveTheFile) {
    // Builds every byte value from 1 to 255; NUL is left out because a string read stops there.
    const std::string allBytes = [] {
        std::string s;
        for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
        return s;
    }();
    // These strings collide with the file syntax: separators, headers, comment marks, line breaks,
    // edge blanks and the escape character. 2047 bytes is the longest string a read returns.
    const std::string strings[] = {
        "",
        "plain text",
        "a=b=c",                       // the separator inside a value
        "[Section]",                   // looks like a header
        "; not a comment",
        "line 1\nline 2\r\nline 3",
        "  leading and trailing  ",
        "100% %41 %zz %",              // the escape character itself
        "C:\\Users\\Anna\\Siegel",     // backslashes stay as they are
        "Gr\xc3\xbc\xc3\x9f" "e \xff\xfe",  // UTF-8 and stray high bytes
        allBytes,
        std::string(2047, 'x'),
    };
    for (const std::string& text : strings) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        ASSERT_TRUE(store.SetString(Value, text));
        std::string back;
        // Each check reads through a freshly built second store, so the value must have come from
        // the file.
        EXPECT_TRUE(reopened().GetString(Value, back));
        EXPECT_EQ(back, text);
    }
    const std::int32_t numbers[] = {0, 1, -1, 5103, INT32_MIN, INT32_MAX};
    for (const std::int32_t n : numbers) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(store.SetInteger(App, n));
        std::int32_t back = 9;
        EXPECT_TRUE(reopened().GetInteger(App, back));
        EXPECT_EQ(back, n);
    }
    for (const Bytes& blob : {Bytes{}, Bytes{0}, Bytes{0x00, 0xff, 0x10, 0x0a, 0x3d}}) {
        ASSERT_TRUE(store.SetBinary(Value, blob));
        // The output starts as {9, 9}, so getting an empty blob back proves the read replaced it.
        Bytes back{9, 9};
        EXPECT_TRUE(reopened().GetBinary(Value, back));
        EXPECT_EQ(back, blob);
    }
    for (const bool flag : {true, false}) {
        ASSERT_TRUE(store.SetBoolean(Value, flag));
        bool back = !flag;
        EXPECT_TRUE(reopened().GetBoolean(Value, back));
        EXPECT_EQ(back, flag);
    }
    // No step of the round trips reported an error.
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(ConfigStoreTest, AwkwardNamesAndKeyPathsRoundTrip) {
    // These names and paths contain format characters, percent escapes, line breaks and non-ASCII
    // bytes.
    const std::pair<std::string, std::string> locations[] = {
        {"name = with [brackets]", "Odd ]Key\\ spaced "},
        {"#hash;semi", "line\nbreak\\%25"},
        {" padded ", "\\Leading\\Trailing\\"},  // leading and trailing separators are dropped
        {"Gr\xc3\xbc\xc3\x9f", "Schl\xc3\xbcssel"},
    };
    // Ids start at 101, clear of the fixture's; the second loop repeats the same numbering on the
    // other store.
    int id = 100;
    for (const auto& [name, path] : locations) {
        store.addEntry(++id, name, path);
        ASSERT_TRUE(store.SetString(id, name + "|" + path));
    }
    // The reopened store knows none of these ids, so each is registered again before reading.
    Config& other = reopened();
    id = 100;
    for (const auto& [name, path] : locations) {
        SCOPED_TRACE(testing::PrintToString(name));
        other.addEntry(++id, name, path);
        std::string back;
        EXPECT_TRUE(other.GetString(id, back));
        EXPECT_EQ(back, name + "|" + path);
    }
}

TEST_F(ConfigStoreTest, BooleanReadFollowsTheStoredType) {
    struct Row {
        std::function<bool(Config&)> store;
        bool expected;
        const char* why;
    };
    // An integer counts as true when its lowest byte is non-zero; 256 is 0x100, whose lowest byte
    // is 0. A string counts as true when its first three characters are yes, YES or Yes, so
    // Yesterday is true while yES, ye and true are not.
    const Row rows[] = {
        {[](Config& c) { return c.SetBoolean(Value, true); }, true, "boolean true"},
        {[](Config& c) { return c.SetBoolean(Value, false); }, false, "boolean false"},
        {[](Config& c) { return c.SetInteger(Value, 1); }, true, "integer 1"},
        {[](Config& c) { return c.SetInteger(Value, 2); }, true, "any non-zero lowest byte"},
        {[](Config& c) { return c.SetInteger(Value, 256); }, false, "only the lowest byte counts"},
        {[](Config& c) { return c.SetInteger(Value, 0); }, false, "integer 0"},
        {[](Config& c) { return c.SetString(Value, "yes"); }, true, "yes"},
        {[](Config& c) { return c.SetString(Value, "YES"); }, true, "YES"},
        {[](Config& c) { return c.SetString(Value, "Yes"); }, true, "Yes"},
        {[](Config& c) { return c.SetString(Value, "Yesterday"); }, true, "only three letters compared"},
        {[](Config& c) { return c.SetString(Value, "yES"); }, false, "mixed case is no"},
        {[](Config& c) { return c.SetString(Value, "no"); }, false, "no"},
        {[](Config& c) { return c.SetString(Value, "1"); }, false, "a digit in a string is no"},
        {[](Config& c) { return c.SetString(Value, "ye"); }, false, "too short"},
        {[](Config& c) { return c.SetString(Value, "true"); }, false, "true is not yes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(row.store(store));
        bool value = !row.expected;
        EXPECT_TRUE(store.GetBoolean(Value, value));
        EXPECT_EQ(value, row.expected);
    }
    // A binary value reads successfully and leaves the flag as it was.
    ASSERT_TRUE(store.SetBinary(Value, {1}));
    for (const bool before : {true, false}) {
        bool value = before;
        EXPECT_TRUE(store.GetBoolean(Value, value));
        EXPECT_EQ(value, before);
    }
    // More than the 256 bytes a boolean is read through.
    ASSERT_TRUE(store.SetString(Value, "Yes" + std::string(300, '!')));
    bool value = false;
    EXPECT_FALSE(store.GetBoolean(Value, value));
    // The 303-byte string makes the read fail, and the report names the getter and a code.
    EXPECT_EQ(errors.messages.back(), "Error RegQueryValueExA (GetBoolean) 75");
}

TEST_F(ConfigStoreTest, IntegerReadTakesTheFirstFourBytesOfAnyValue) {
    struct Row {
        std::function<bool(Config&)> store;
        std::int32_t expected;
        const char* why;
    };
    // Stored bytes are read little-endian. ABCD is 0x41 0x42 0x43 0x44, which reads as 0x44434241.
    // AB gives 0x41 0x42 and its terminating NUL, and the fourth byte is zero, so the result is
    // 0x4241; an empty value gives 0.
    const Row rows[] = {
        {[](Config& c) { return c.SetString(Value, "ABCD"); }, 0x44434241, "a string's first four bytes"},
        {[](Config& c) { return c.SetString(Value, "ABCDEFGH"); }, 0x44434241, "longer strings too"},
        {[](Config& c) { return c.SetString(Value, "AB"); }, 0x00004241, "short: the NUL and zero"},
        {[](Config& c) { return c.SetString(Value, ""); }, 0, "empty string"},
        {[](Config& c) { return c.SetBinary(Value, {1, 2}); }, 0x0201, "binary, little-endian"},
        {[](Config& c) { return c.SetBinary(Value, {}); }, 0, "empty binary"},
        {[](Config& c) { return c.SetBoolean(Value, true); }, 1, "boolean"},
        {[](Config& c) { return c.SetInteger(Value, -5); }, -5, "integer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(row.store(store));
        // 0x7777 matches no expected result, so each row shows that the read wrote the output.
        std::int32_t value = 0x7777;
        EXPECT_TRUE(store.GetInteger(Value, value));
        EXPECT_EQ(value, row.expected);
    }
}

TEST_F(ConfigStoreTest, StringReadStopsAtNulAndFailsBeyond2047Bytes) {
    ASSERT_TRUE(store.SetString(Value, std::string(2047, 'a')));
    std::string s;
    EXPECT_TRUE(store.GetString(Value, s));
    EXPECT_EQ(s.size(), 2047u);

    // One byte past 2047 makes the read fail; it keeps the old output and reports.
    ASSERT_TRUE(store.SetString(Value, std::string(2048, 'b')));
    EXPECT_FALSE(store.GetString(Value, s));
    EXPECT_EQ(s, std::string(2047, 'a'));  // untouched
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Error RegQueryValueExA (GetString) 75"});

    // An embedded NUL ends the string on reading.
    ASSERT_TRUE(store.SetString(Value, std::string("ab\0cd", 5)));
    EXPECT_TRUE(store.GetString(Value, s));
    EXPECT_EQ(s, "ab");
    // 0x4241 is stored as 0x41 0x42 0x00 0x00, so the text read is AB.
    ASSERT_TRUE(store.SetInteger(Value, 0x4241));  // a number read as text: its bytes up to the NUL
    EXPECT_TRUE(store.GetString(Value, s));
    EXPECT_EQ(s, "AB");
}

TEST_F(ConfigStoreTest, WritingCreatesTheKeyChainAndKeysAreCaseInsensitive) {
    // One write to A\B\C creates the file, its cfg folder and all three keys.
    ASSERT_TRUE(store.SetInteger(Deep, 3));
    EXPECT_TRUE(fs::is_regular_file(file()));
    // Entry 50 points at the top of the file and 51 at a lowercase a, yet the listings return A
    // and B as stored. Entry 52 uses V and a\b\c and still reads Deep's 3, so value names match
    // regardless of case too.
    store.addEntry(50, "", "");
    store.addEntry(51, "", "a");
    store.addEntry(52, "V", "a\\b\\c");
    EXPECT_EQ(store.ListSubKeys(50, ""), std::vector<std::string>{"A"});
    EXPECT_EQ(store.ListSubKeys(51, ""), std::vector<std::string>{"B"});
    std::int32_t n = 0;
    EXPECT_TRUE(store.GetInteger(52, n));
    EXPECT_EQ(n, 3);
    // Writing through another case keeps the stored names.
    ASSERT_TRUE(store.SetInteger(52, 4));
    EXPECT_EQ(store.ListSubKeys(51, ""), std::vector<std::string>{"B"});
    EXPECT_TRUE(store.GetInteger(Deep, n));
    EXPECT_EQ(n, 4);
}

TEST_F(ConfigStoreTest, ListSubKeysFiltersByPrefixInLowerCase) {
    for (const char* name : {"Beta", "alps", "Alpha", "al"}) {
        // Registering id 60 again replaces the entry, so each write makes one more child of Root.
        store.addEntry(60, "v", std::string("Root\\") + name);
        ASSERT_TRUE(store.SetInteger(60, 1));
    }
    // Deeper is a child of Alpha, not of Root.
    store.addEntry(60, "v", "Root\\Alpha\\Deeper");  // grandchildren are not listed
    ASSERT_TRUE(store.SetInteger(60, 1));
    struct Row {
        std::string prefix;
        std::vector<std::string> names;
    };
    // Names come sorted without regard to case, and the prefix also matches without regard to
    // case; alphabet is longer than every name.
    const Row rows[] = {
        {"", {"al", "Alpha", "alps", "Beta"}},  // every name, case-insensitive order
        {"AL", {"al", "Alpha", "alps"}},
        {"alp", {"Alpha", "alps"}},
        {"alphabet", {}},  // names shorter than the prefix are skipped
        {"x", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prefix);
        EXPECT_EQ(store.ListSubKeys(Root, row.prefix), row.names);
    }
    EXPECT_TRUE(errors.messages.empty());
    // Value's key, Test, was never written, so listing it reports the open failure.
    EXPECT_TRUE(store.ListSubKeys(Value, "").empty());  // key missing
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Error RegOpenKeyExA 2"});
}

TEST_F(ConfigStoreTest, RemoveKeyDeletesOneValue) {
    ASSERT_TRUE(store.SetInteger(Value, 1));
    ASSERT_TRUE(store.SetInteger(Other, 2));
    // An empty value name returns false and reports nothing.
    EXPECT_FALSE(store.RemoveKey(Unnamed));  // empty name: no action, no report
    EXPECT_TRUE(errors.messages.empty());
    EXPECT_TRUE(store.RemoveKey(Value));
    std::int32_t n = 0;
    EXPECT_FALSE(store.GetInteger(Value, n));
    EXPECT_TRUE(store.GetInteger(Other, n));
    // A second removal fails with the same code a missing value gives on reading.
    EXPECT_FALSE(store.RemoveKey(Value));
    EXPECT_EQ(errors.messages.back(), "Error RemoveKey 2");
}

TEST_F(ConfigStoreTest, RemovePathDeletesALeafKeyButNotOneWithSubkeys) {
    ASSERT_TRUE(store.SetInteger(Root, 1));
    ASSERT_TRUE(store.SetInteger(Child, 2));
    // Root still has Child below it, so its removal is refused with a code of its own.
    EXPECT_FALSE(store.RemovePath(Root));
    EXPECT_EQ(errors.messages.back(), "Error RemovePath 39");
    EXPECT_TRUE(store.RemovePath(Child));
    EXPECT_TRUE(store.ListSubKeys(Root, "").empty());
    // Once Child is gone, Root is a leaf and can be removed along with its value x.
    EXPECT_TRUE(store.RemovePath(Root));
    std::int32_t n = 0;
    EXPECT_FALSE(store.GetInteger(Root, n));
    EXPECT_FALSE(store.RemovePath(Root));
    EXPECT_EQ(errors.messages.back(), "Error RemovePath 2");

    // The application's key is the whole file.
    ASSERT_TRUE(store.SetInteger(App, 1));
    EXPECT_TRUE(store.RemovePath(App));
    // Removing the empty path deletes settings.ini itself.
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
