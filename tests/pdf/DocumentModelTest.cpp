// The document model the reading parts of the program build on: sources read
// by position, typed values read through the lexer, every revision and the
// document as an older revision saw it, stream data on demand; and the
// promise behind flat memory, that preparing a signature reads only a few
// kilobytes of a large document.

#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/document/rawPdf.h"
#include "pdf/syntax/PdfValue.h"
#include "pdf/update/SigImageObject.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/SigningTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>

namespace {

using namespace Norvik::veloris;
using namespace veloris::test::pdf;
namespace vt = veloris::test;

TEST(DocumentSource, FileAndMemoryReadTheSameBytesClippedToTheEnd) {
    vt::TempDir dir;
    const std::string text = "%PDF-1.7\nsome bytes of a document\n";
    vt::writeText(dir / "doc.pdf", text);
    const std::vector<std::uint8_t> bytes = toBytes(text);
    std::shared_ptr<const FileSource> file = FileSource::open((dir / "doc.pdf").string());
    ASSERT_TRUE(file);
    const MemorySource memory(bytes);
    for (const DocumentSource* source : {static_cast<const DocumentSource*>(file.get()),
                                         static_cast<const DocumentSource*>(&memory)}) {
        EXPECT_EQ(source->size(), text.size());
        EXPECT_EQ(*source->read(9, 4), "some");
        EXPECT_EQ(*source->read(text.size() - 3, 100), "nt\n");  // clipped
        EXPECT_EQ(*source->read(text.size() + 5, 10), "");        // beyond the end
    }
    std::filesystem::create_directory(dir / "folder.pdf");
    for (const auto& [path, error] : {std::pair{dir / "missing.pdf", ENOENT}, std::pair{dir / "folder.pdf", EINVAL}}) {
        int reason = 0;
        EXPECT_FALSE(FileSource::open(path.string(), &reason));
        EXPECT_EQ(reason, error) << path;
    }
}

struct ValueCase {
    const char* what;
    std::string text;
    PdfValue::Type type;
    std::string decoded;  // name, string bytes, or the number as written by std::to_string
};

TEST(PdfValue, EachKindReadsWithItsDecodedContent) {
    const std::vector<ValueCase> cases = {
        {"name with escapes", "/A#20B#2Fc", PdfValue::Type::Name, "A B/c"},
        // \n, octal with one to three digits, an escaped parenthesis, a
        // backslash line continuation, an unescaped CR LF read as LF.
        {"literal string escapes", "(a\\n\\101\\0612\\)\\\\\\\nb\r\nc)", PdfValue::Type::String,
         std::string("a\nA12)\\b\nc")},
        {"nested parentheses", "(x(y)z)", PdfValue::Type::String, "x(y)z"},
        {"hexadecimal string with an odd digit", "<48 65 6c6C 7>", PdfValue::Type::String, "Hell\x70"},
        {"integer", "-42", PdfValue::Type::Integer, "-42"},
        {"real", "612.5", PdfValue::Type::Real, "612.5"},
        {"true", "true", PdfValue::Type::Boolean, "true"},
        {"null", "null", PdfValue::Type::Null, ""},
        {"reference", "12 0 R", PdfValue::Type::Reference, "12"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto value = parseValue(c.text, 0, c.text.size());
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type(), c.type);
        switch (c.type) {
            case PdfValue::Type::Name: EXPECT_EQ(*value->name(), c.decoded); break;
            case PdfValue::Type::String: EXPECT_EQ(*value->string(), c.decoded); break;
            case PdfValue::Type::Integer: EXPECT_EQ(std::to_string(*value->integer()), c.decoded); break;
            case PdfValue::Type::Real: EXPECT_EQ(*value->number(), std::stod(c.decoded)); break;
            case PdfValue::Type::Boolean: EXPECT_TRUE(*value->boolean()); break;
            case PdfValue::Type::Reference: EXPECT_EQ(std::to_string(value->reference()->number), c.decoded); break;
            default: break;
        }
        EXPECT_EQ(value->end(), c.text.size());
    }
}

TEST(PdfValue, DictionariesKeepTheirSpansAndReadLikeReaders) {
    // Keys in file order with the spans of their values; a key without a
    // value is null; a stray token where a key belongs is passed over; the
    // first of two equal keys counts.
    const std::string text = "<< /Type /Page /Kids [1 0 R (a]b) <</X 1>>] 7 /Media#42ox [0 0 10 10] /Type /Other /Gone >>";
    auto dict = parseValue(text, 0, text.size());
    ASSERT_TRUE(dict);
    ASSERT_TRUE(dict->is(PdfValue::Type::Dictionary));
    EXPECT_EQ(dict->keys(), (std::vector<std::string>{"Type", "Kids", "MediaBox", "Type", "Gone"}));
    EXPECT_EQ(*dict->get("/Type")->name(), "Page");
    const PdfValue* kids = dict->get("Kids");
    ASSERT_EQ(kids->items().size(), 3u);
    EXPECT_EQ(kids->items()[1].textIn(text), "(a]b)");
    EXPECT_EQ(kids->items()[2].get("X")->integer(), 1);
    EXPECT_EQ(dict->get("MediaBox")->textIn(text), "[0 0 10 10]");
    EXPECT_TRUE(dict->get("Gone")->is(PdfValue::Type::Null));
    EXPECT_EQ(text.substr(dict->keySpan("MediaBox")->first, 11), "/Media#42ox");

    // Nesting deeper than the limit gives no value and no crash.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_FALSE(parseValue(deep, 0, deep.size()));
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(parseValue(fine, 0, fine.size()));
}

// Three revisions: a classic table, a classic update that changes page 4 and
// adds object 10, a cross-reference stream update that changes the info.
struct ThreeRevisions {
    std::string first, second, third;
    ThreeRevisions() {
        first = sampleDocument();
        second = appendClassicUpdate(
            first, {{4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 180/Contents 7 0 R>>"},
                    {10, "<</Producer(zweite Fassung)>>"}},
            11, "/Root 1 0 R/Info 10 0 R");
        StreamXrefLayout layout;
        layout.base = second;
        layout.objects = {{9, "<</Producer(dritte Fassung)>>"}};
        layout.xrefNumber = 11;
        layout.size = 12;
        layout.index = {{9, 1}, {11, 1}};
        layout.trailerKeys = "/Root 1 0 R/Info 9 0 R";
        third = streamXrefPdf(layout);
    }
};

TEST(DocumentModel, RevisionsAreListedNewestFirstWithTheirEnds) {
    const ThreeRevisions files;
    const std::vector<std::uint8_t> bytes = toBytes(files.third);
    rawPdf raw(std::make_shared<MemorySource>(bytes));
    ASSERT_EQ(raw.parse(), 0);
    const std::vector<Revision>& revisions = raw.revisions();
    ASSERT_EQ(revisions.size(), 3u);
    const std::string* texts[] = {&files.third, &files.second, &files.first};
    const bool streams[] = {true, false, false};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(revisions[i].startxref, startxrefOf(*texts[i]));
        EXPECT_EQ(revisions[i].position, static_cast<std::uint64_t>(startxrefOf(*texts[i])));
        EXPECT_EQ(revisions[i].stream, streams[i]);
        // Each revision ends where the file ended when it was written.
        EXPECT_EQ(revisions[i].end, texts[i]->size());
    }
}

TEST(DocumentModel, AnOlderRevisionIsReadAsItWas) {
    const ThreeRevisions files;
    const std::vector<std::uint8_t> bytes = toBytes(files.third);
    auto source = std::make_shared<MemorySource>(bytes);
    rawPdf newest(source);
    ASSERT_EQ(newest.parse(), 0);
    rawPdf first(source);
    ASSERT_EQ(first.parse(startxrefOf(files.first)), 0);

    auto rotate = [](const rawPdf& raw) {
        auto page = raw.object(4);
        return raw.integerOf(page, page->value.get("Rotate"));
    };
    EXPECT_EQ(rotate(newest), 180);
    EXPECT_EQ(rotate(first), 90);
    EXPECT_FALSE(first.object(10));  // added later
    EXPECT_EQ(first.size, 10);
    EXPECT_EQ(first.revisions().size(), 1u);
    auto info = newest.object(newest.infoNum);
    EXPECT_EQ(*newest.lookup(info, info->value, "Producer")->string(), "dritte Fassung");
    EXPECT_EQ(newest.trailer()->value.get("Info")->reference()->number, 9);
    EXPECT_EQ(first.trailer()->value.get("Info")->reference()->number, 9);
    EXPECT_LT(first.parse(static_cast<std::int64_t>(bytes.size()) + 10), 0);
}

// A source that counts what is read from it.
class CountingSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override {
        auto bytes = MemorySource::read(offset, length);
        if (bytes) read_ += bytes->size();
        return bytes;
    }
    std::uint64_t bytesRead() const { return read_; }

private:
    mutable std::uint64_t read_ = 0;
};

// Eight pages each showing a 4 MB image: preparing the update, invisible or
// with a seal on the last page, reads the tail, the cross-reference table
// and the objects it changes, never the image data.
TEST(DocumentModel, PreparingASignatureReadsOnlyWhatTheUpdateNeeds) {
    std::vector<FixtureObject> objects = {{1, "<</Type/Catalog/Pages 2 0 R>>"}};
    std::string kids;
    std::mt19937_64 random(5);
    for (int p = 0; p < 8; ++p) {
        const int page = 3 + 2 * p;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back({page, "<</Type/Page/Parent 2 0 R/Resources<</XObject<</Im0 " + std::to_string(page + 1) +
                                     " 0 R>>>>>>"});
        std::string image(std::size_t{4} << 20, '\0');
        for (char& c : image) c = static_cast<char>(random());
        objects.push_back({page + 1, "<</Type/XObject/Subtype/Image/Width 2000/Height 700/ColorSpace/DeviceRGB"
                                     "/BitsPerComponent 8/Length " + std::to_string(image.size()) + ">>\nstream\n" +
                                         image + "\nendstream"});
    }
    objects.push_back({2, "<</Type/Pages/Kids[" + kids + "]/Count 8/MediaBox[0 0 595 842]>>"});
    const std::vector<std::uint8_t> bytes = toBytes(classicPdf(objects, 19, "/Root 1 0 R"));
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "seal on the last page" : "invisible");
        auto source = std::make_shared<CountingSource>(bytes);
        PreparedUpdate update;
        ASSERT_EQ(prepareUpdate(source, SignatureParameters("A", "", "", ""), SigningRequest{},
                                visible ? testAppearance(-1) : vlpdf::SigImageObject::defaultInstance(), update),
                  0);
        EXPECT_EQ(update.inputLength, bytes.size());
        EXPECT_LT(source->bytesRead(), std::uint64_t{1} << 20) << "of " << bytes.size();
    }
}

}  // namespace
