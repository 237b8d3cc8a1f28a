// The start of the signed file while the signature is prepared: the document
// copied and digested on two threads, with progress, a stop, and a document
// that shrank after it was opened.

#include "infra/AtomicFile.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/update/ByteRangeDigest.h"
#include "signing/DocumentCopy.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using namespace Norvik::veloris;
using Norvik::AtomicFileWriter;
using Norvik::ExistingTarget;
namespace vt = veloris::test;

// Builds size pseudo-random bytes. The generator is seeded with the size, so the same size always
// gives the same text.
std::string randomText(std::size_t size) {
    std::mt19937_64 random(size);
    std::string text(size, '\0');
    // Each character takes one 64-bit draw converted to char, so any byte value, zero included,
    // can appear in the document.
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// The digest of the document continued over a tiny update equals the one
// the document read from its file gives: the copy digested every byte once.
PreparedUpdate tinyUpdate(std::uint64_t inputLength) {
    PreparedUpdate update;
    update.inputLength = inputLength;
    update.hashAlgorithm = engineSha256;
    // The '<' comes after the two 'x' bytes, so it sits at inputLength + 2 in the continued file.
    // For a 100-byte document the update starts at 100 and the '<' is at 102.
    update.contentsOffset = static_cast<std::int64_t>(inputLength) + 2;
    update.bytes.assign(2, 'x');
    update.bytes.push_back('<');
    // Counting the '<' and the '>', the placeholder spans kDefaultContentsSpan bytes, and the
    // whole update is kDefaultContentsSpan + 3 bytes long.
    update.bytes.insert(update.bytes.end(), kDefaultContentsSpan - 2, '0');
    update.bytes.push_back('>');
    return update;
}

TEST(DocumentCopy, copiesAndDigestsTheWholeDocumentReportingProgress) {
    vt::TempDir dir;
    // This is 9 MiB plus 123 bytes, 9437307 in all, so the document does not end on a power-of-two
    // boundary.
    const std::string content = randomText((std::size_t{9} << 20) + 123);
    vt::writeText(dir / "in.pdf", content);
    std::unique_ptr<FileSource> document = FileSource::open((dir / "in.pdf").string());
    ASSERT_TRUE(document);
    AtomicFileWriter output((dir / "out.pdf").string(), ExistingTarget::Replace);
    std::vector<std::uint64_t> told;
    std::optional<PrefixDigest> digest;
    {
        // The block ends the copy's lifetime before output.commit() runs below.
        signing::DocumentCopy copy(*document, output, engineSha256);
        // The progress callback records each reported count of bytes done. No stop callback is
        // given.
        digest = copy.waitForDigest([&](std::uint64_t done, std::uint64_t) { told.push_back(done); }, {});
        ASSERT_TRUE(digest);
        EXPECT_TRUE(copy.waitForCopy());
    }
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // The last report must cover the whole document, 9437307 bytes.
    EXPECT_EQ(told.back(), content.size());
    ASSERT_TRUE(output.commit().ok());
    EXPECT_EQ(vt::readText(dir / "out.pdf"), content);

    // The update starts exactly where the copied document ends.
    const PreparedUpdate update = tinyUpdate(content.size());
    // The first call continues from the prefix digest that the copy produced, and the second
    // digests the document by reading it from its file.
    EXPECT_EQ(updateDigest(*document, update, &*digest), updateDigest(*document, update));
}

TEST(DocumentCopy, aStopOrAShrunkenDocumentGivesNoDigestAndNoFile) {
    vt::TempDir dir;
    // This is 40 MiB, 41943040 bytes. In the shrunken case the file is cut to a third, 13981013
    // bytes.
    const std::string content = randomText(std::size_t{40} << 20);
    for (const bool shrink : {false, true}) {
        SCOPED_TRACE(shrink ? "the document shrank after it was opened" : "stopped");
        // Each pass rewrites in.pdf in full, so the file cut short in one pass does not carry into
        // the next.
        vt::writeText(dir / "in.pdf", content);
        std::unique_ptr<FileSource> document = FileSource::open((dir / "in.pdf").string());
        ASSERT_TRUE(document);
        // The cut happens after FileSource::open, so the source still expects the full length
        // while the file now holds only a third of it.
        if (shrink) std::filesystem::resize_file(dir / "in.pdf", content.size() / 3);
        {
            AtomicFileWriter output((dir / "out.pdf").string(), ExistingTarget::Replace);
            signing::DocumentCopy copy(*document, output, engineSha256);
            // The stop callback answers true only in the stopped case. In the shrunken case it
            // never asks for a stop, so the missing digest comes from the short read alone.
            EXPECT_FALSE(copy.waitForDigest({}, [&] { return !shrink; }));
            EXPECT_FALSE(copy.waitForCopy());
            if (shrink) {
                EXPECT_TRUE(copy.documentEndedEarly());
            }
        }
        // The writer is destroyed without a commit, so neither out.pdf nor any other file may be
        // left beside in.pdf.
        EXPECT_EQ(vt::folderEntries(dir.path()), std::vector<std::string>{"in.pdf"});
    }
}

}  // namespace
