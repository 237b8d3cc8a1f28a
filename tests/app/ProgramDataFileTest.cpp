// Where the program's own files (CA file, manual) are found: beside the
// program in a build, in <prefix>/share/veloris-pdf for an installed one.

#include <gtest/gtest.h>

#include "signing/ProgramDataFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Norvik::veloris::signing::programDataFile;

TEST(ProgramDataFile, besideTheProgramFirstThenTheInstalledDataFolder) {
    struct Case {
        const char* what;
        bool beside;
        bool installed;
        const char* expected;  // below the prefix
    };
    const Case cases[] = {
        // A build: the file beside the program.
        {"build", true, false, "bin/CAs.pem"},
        // Both: the one beside the program wins.
        {"both", true, true, "bin/CAs.pem"},
        // An installed program: its data folder.
        {"installed", false, true, "share/veloris-pdf/CAs.pem"},
        // Neither: the path beside the program, for the messages.
        {"missing", false, false, "bin/CAs.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veloris::test::TempDir prefix;
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/veloris-pdf");
        if (c.beside) veloris::test::writeText(prefix / "bin/CAs.pem", "x");
        if (c.installed) veloris::test::writeText(prefix / "share/veloris-pdf/CAs.pem", "x");
        const fs::path expected = prefix.path() / c.expected;
        // The program folder as AppFolders gives it (with "/") and without.
        EXPECT_EQ(programDataFile((prefix / "bin").string() + "/", "CAs.pem"), expected.string());
        EXPECT_EQ(programDataFile((prefix / "bin").string(), "CAs.pem"), expected.string());
    }
}

}  // namespace
