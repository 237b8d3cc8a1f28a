// The atomic output file: complete file or nothing, no temporary file left
// behind, an existing file kept unless replacing was asked for.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "infra/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik;
using veloris::test::readText;
using veloris::test::TempDir;
using veloris::test::writeText;
using veloris::test::folderEntries;

// Turns text into the byte vector that writeFileAtomically takes, one byte per character.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AtomicFile, writesTheFileWithTheUsualPermissionsAndNothingElse) {
    TempDir dir;
    // The umask is fixed at 022 for this one call and restored right after it, so the expected
    // mode does not depend on the environment: a file created with 0666 under umask 022 gets 0644.
    const mode_t old = ::umask(022);
    const WriteResult result = writeFileAtomically((dir / "out.pdf").string(), bytesOf("%PDF-1.7 signed"), ExistingTarget::Keep);
    ::umask(old);
    // step names the step that failed; it is printed only when the assertion fails.
    ASSERT_TRUE(result.ok()) << result.step;
    EXPECT_EQ(readText(dir / "out.pdf"), "%PDF-1.7 signed");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "out.pdf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // not the owner-only mode of the temporary file
    // A single entry shows the temporary file was renamed into place or removed, not left beside
    // the target.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicFile, existingTargetIsKeptUnlessReplacingIsAsked) {
    TempDir dir;
    writeText(dir / "out.pdf", "old");
    const WriteResult kept = writeFileAtomically((dir / "out.pdf").string(), bytesOf("new"), ExistingTarget::Keep);
    // Keep refuses an existing target with EEXIST and leaves both its content and the folder
    // unchanged.
    EXPECT_EQ(kept.error, EEXIST);
    EXPECT_EQ(readText(dir / "out.pdf"), "old");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.pdf"});

    // Replace overwrites the same target, and still only one entry remains.
    const WriteResult replaced = writeFileAtomically((dir / "out.pdf").string(), bytesOf("new"), ExistingTarget::Replace);
    ASSERT_TRUE(replaced.ok()) << replaced.step;
    EXPECT_EQ(readText(dir / "out.pdf"), "new");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicFile, failuresLeaveNoTemporaryFileBehind) {
    TempDir dir;
    // A folder with the target's name makes the rename fail in the second row and the existence
    // check fail in the third.
    std::filesystem::create_directory(dir / "folder.pdf");
    struct Row {
        std::filesystem::path target;
        ExistingTarget existing;
        const char* why;
    };
    const Row rows[] = {
        {dir / "missing" / "out.pdf", ExistingTarget::Replace, "the folder does not exist"},
        {dir / "folder.pdf", ExistingTarget::Replace, "the target is a folder: the rename fails"},
        {dir / "folder.pdf", ExistingTarget::Keep, "the target is a folder and is kept"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const WriteResult result = writeFileAtomically(row.target.string(), bytesOf("data"), row.existing);
        EXPECT_FALSE(result.ok());
        // A failed result always carries a non-zero error code together with a non-empty step
        // name.
        EXPECT_NE(result.error, 0);
        EXPECT_FALSE(result.step.empty());
        // After every failure the test folder holds only the blocking folder, so no temporary file
        // survived, and the next check shows nothing was written inside that folder either.
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"folder.pdf"});
        EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.pdf"));
    }
}

}  // namespace
