// Reading the input while its bytes are handed on (to the output file in the
// reading thread, to the digest in a second thread), and writing the output
// piece by piece: every byte arrives once and in order, and a writer that is
// not committed or fails leaves nothing behind.

#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "infra/AtomicFile.h"
#include "infra/FileBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace Norvik;
using veloris::test::readText;
using veloris::test::TempDir;
using veloris::test::writeText;
using veloris::test::folderEntries;

std::string randomText(std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

TEST(StreamedRead, everyFollowerGetsEveryByteOnceAndInOrder) {
    TempDir dir;
    constexpr std::size_t MiB = std::size_t{1} << 20;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, MiB - 1, MiB, MiB + 1, 3 * MiB + 12345}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        const std::string content = randomText(size);
        writeText(dir / "in.pdf", content);
        std::string inReader;
        std::string behind;
        std::size_t calls = 0;
        ReadFollowers followers;
        followers.inReader = [&](std::span<const std::uint8_t> chunk) { inReader.append(chunk.begin(), chunk.end()); };
        followers.behind = [&](std::span<const std::uint8_t> chunk) {
            ++calls;
            behind.append(chunk.begin(), chunk.end());
        };
        const FileBytes read = readFileBytes((dir / "in.pdf").string(), 4096, followers);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), content);
        EXPECT_GE(read.bytes.capacity(), size + 4096);
        EXPECT_EQ(inReader, content);
        EXPECT_EQ(behind, content);
        if (size == 0) {
            EXPECT_EQ(calls, 0u);
        }
    }
}

TEST(StreamedRead, unreadableInputsGiveTheirErrorAndNoBytes) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.pdf");
    struct Row {
        std::filesystem::path path;
        int error;
    };
    for (const Row& row : {Row{dir / "missing.pdf", ENOENT}, Row{dir / "folder.pdf", EINVAL}}) {
        SCOPED_TRACE(row.path.string());
        bool called = false;
        ReadFollowers followers;
        followers.inReader = [&](std::span<const std::uint8_t>) { called = true; };
        followers.behind = [&](std::span<const std::uint8_t>) { called = true; };
        const FileBytes read = readFileBytes(row.path.string(), 0, followers);
        EXPECT_EQ(read.error, row.error);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_FALSE(called);
    }
}

TEST(AtomicFileWriter, piecesBecomeTheFileOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = (dir / "out.pdf").string();
    {
        AtomicFileWriter writer(target, ExistingTarget::Keep);
        EXPECT_TRUE(writer.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("%PDF"), 4)));
        EXPECT_EQ(writer.written(), 4u);
        EXPECT_EQ(folderEntries(dir.path()).size(), 1u);  // the temporary file only
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(folderEntries(dir.path()).empty());  // not committed: removed

    const std::string content = randomText((std::size_t{40} << 20) + 17);  // crosses the write-back steps
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    AtomicFileWriter writer(target, ExistingTarget::Keep);
    for (std::size_t at = 0; at < bytes.size(); at += 3 << 20)
        ASSERT_TRUE(writer.append(bytes.subspan(at, std::min<std::size_t>(3 << 20, bytes.size() - at))));
    const WriteResult result = writer.commit();
    ASSERT_TRUE(result.ok()) << result.step;
    EXPECT_EQ(readText(dir / "out.pdf"), content);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.pdf"});
}

TEST(AtomicFileWriter, failureIsKeptUntilTheCommit) {
    TempDir dir;
    writeText(dir / "kept.pdf", "old");
    struct Row {
        std::filesystem::path target;
        ExistingTarget existing;
        int error;
    };
    const Row rows[] = {
        {dir / "missing" / "out.pdf", ExistingTarget::Replace, ENOENT},
        {dir / "kept.pdf", ExistingTarget::Keep, EEXIST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.string());
        AtomicFileWriter writer(row.target.string(), row.existing);
        EXPECT_FALSE(writer.status().ok());
        EXPECT_FALSE(writer.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("data"), 4)));
        const WriteResult result = writer.commit();
        EXPECT_EQ(result.error, row.error);
        EXPECT_FALSE(result.step.empty());
        EXPECT_EQ(readText(dir / "kept.pdf"), "old");
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"kept.pdf"});
    }
}

}  // namespace
