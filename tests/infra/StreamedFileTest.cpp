// Reading small files whole, copying a document into the output file (inside
// the kernel, or through a buffer where the kernel cannot), and writing the
// output piece by piece: every byte arrives once and in order, and a writer
// that is not committed or fails leaves nothing behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "infra/AtomicFile.h"
#include "infra/FileBytes.h"
#include "infra/PosixFile.h"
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

TEST(FileBytes, smallFilesAreReadWholeAndUnreadableOnesGiveTheirError) {
    TempDir dir;
    writeText(dir / "seal.png", randomText(70000));
    const FileBytes read = readFileBytes((dir / "seal.png").string());
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), readText(dir / "seal.png"));

    std::filesystem::create_directory(dir / "folder.png");
    struct Row {
        std::filesystem::path path;
        int error;
    };
    for (const Row& row : {Row{dir / "missing.png", ENOENT}, Row{dir / "folder.png", EINVAL}}) {
        SCOPED_TRACE(row.path.string());
        const FileBytes failed = readFileBytes(row.path.string());
        EXPECT_EQ(failed.error, row.error);
        EXPECT_TRUE(failed.bytes.empty());
    }
}

// The document copied in front of what follows, at every size around the
// copy steps: from a regular file inside the kernel, from a device (which
// the kernel does not copy from) through a buffer; a pipe, which has no
// positions to read at, fails and leaves nothing.
TEST(AtomicFileWriter, appendFromCopiesTheDocumentByteForByte) {
    TempDir dir;
    constexpr std::size_t MiB = std::size_t{1} << 20;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 16 * MiB - 1, 16 * MiB + 1, 40 * MiB + 17}) {
        SCOPED_TRACE("document of " + std::to_string(size) + " bytes");
        const std::string content = randomText(size);
        writeText(dir / "in.pdf", content);
        FileDescriptor in(::open((dir / "in.pdf").c_str(), O_RDONLY | O_CLOEXEC));
        AtomicFileWriter writer((dir / "out.pdf").string(), ExistingTarget::Replace);
        EXPECT_EQ(writer.appendFrom(in.get(), 0, size), size);
        EXPECT_TRUE(writer.flush());
        writer.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("tail"), 4));
        ASSERT_TRUE(writer.commit().ok());
        EXPECT_EQ(readText(dir / "out.pdf"), content + "tail");
    }

    FileDescriptor zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    AtomicFileWriter fromDevice((dir / "zeros.pdf").string(), ExistingTarget::Replace);
    EXPECT_EQ(fromDevice.appendFrom(zeros.get(), 0, 3 * MiB + 5), 3 * MiB + 5);
    ASSERT_TRUE(fromDevice.commit().ok());
    EXPECT_EQ(readText(dir / "zeros.pdf"), std::string(3 * MiB + 5, '\0'));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FileDescriptor readEnd(fds[0]), writeEnd(fds[1]);
    const std::string piped = randomText(40000);
    ASSERT_EQ(::write(writeEnd.get(), piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    writeEnd.closeNow();
    AtomicFileWriter writer((dir / "piped.pdf").string(), ExistingTarget::Replace);
    EXPECT_EQ(writer.appendFrom(readEnd.get(), 0, piped.size()), 0u);
    EXPECT_FALSE(writer.status().ok());
    EXPECT_FALSE(writer.commit().ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "piped.pdf"));
}

// A document that ends before the length asked, and a copy told to stop:
// the bytes copied so far are counted, nothing becomes the target.
TEST(AtomicFileWriter, appendFromStopsAtTheEndOfTheDocumentOrWhenTold) {
    TempDir dir;
    const std::string content = randomText(std::size_t{20} << 20);
    writeText(dir / "in.pdf", content);
    FileDescriptor in(::open((dir / "in.pdf").c_str(), O_RDONLY | O_CLOEXEC));
    {
        AtomicFileWriter writer((dir / "short.pdf").string(), ExistingTarget::Replace);
        EXPECT_EQ(writer.appendFrom(in.get(), 0, content.size() + 100), content.size());
        EXPECT_TRUE(writer.status().ok());
    }
    {
        AtomicFileWriter writer((dir / "stopped.pdf").string(), ExistingTarget::Replace);
        int steps = 0;
        EXPECT_LT(writer.appendFrom(in.get(), 0, content.size(), [&] { return ++steps > 1; }), content.size());
        EXPECT_EQ(writer.status().error, ECANCELED);
        EXPECT_FALSE(writer.commit().ok());
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"in.pdf"});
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
