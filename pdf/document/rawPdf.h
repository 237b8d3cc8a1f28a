#pragma once
// The document model every reading part of the program builds on. It reads
// a PDF through positioned reads of a DocumentSource and never holds the
// whole file: after parse() it keeps the cross-reference table (12 bytes an
// object), the start positions of the objects, a few cached 64 KiB blocks,
// the objects read last and the object stream decoded last. Objects are read
// when asked for; stream data only when streamData() is called.
//
// Use:
//   rawPdf pdf(FileSource::open(path));          // or a MemorySource over bytes
//   if (int status = pdf.parse(); status != 0)   // the newest revision; negative: refused
//   rawPdf older(source); older.parse(startxref) // the document as the revision whose
//                                                // section that startxref names saw it
//   auto catalog = pdf.object(pdf.rootNum);      // IndirectObject: value, text, position
//   ResolvedValue pages = pdf.lookup(catalog, catalog->value, "Pages");  // references followed
//   ResolvedValue kids = pdf.lookup(pages.holder, *pages, "Kids");
//   for (const PdfValue& kid : kids->items())    // values keep their spans in kids.holder->text
//       pdf.resolve(kids.holder, &kid);          // each kid's dictionary
//   DecodedStream data = pdf.streamData(*object);   // Flate and predictors, read when asked
//   for (const Revision& r : pdf.revisions())    // every startxref and where its revision ends
//
// Every value may be an indirect reference: lookup() and resolve() follow
// references (ISO 32000-1, 7.3.10: one to an undefined object is null), at
// most maxReferenceChain in a row; a loop or a longer chain marks the
// document damaged (xrefDamaged()) and reads as null. Failures are logged
// with the object number and byte offset they concern.
//
// All offsets are file positions: bytes before "%PDF-" (headerOffset) are
// counted; the cross-reference data counts from the header, as readers do.
// An object handed out is immutable and shared; the model is not meant for
// use from several threads at once.

#include "infra/Uncopyable.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/document/pdfObject.h"
#include "pdf/syntax/PdfValue.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

// One row of the cross-reference table.
struct xrefEntry {
    std::int32_t offset = 0;      // 'n': file position; 'c': number of the object stream
    std::int32_t generation = 0;  // 'n', 'f': generation; 'c': index inside the object stream
    char kind = 'x';              // 'x' unknown, 'n' in use, 'f' free, 'c' in an object stream
};

// Result of decoding a stream: status 0 with the bytes (empty when the
// stream cannot be decoded by this engine), or a negative status.
struct DecodedStream {
    int status = 0;
    std::string bytes;
};

// One object of the document as this model read it.
struct IndirectObject {
    int number = 0;
    int generation = 0;
    std::uint64_t position = 0;  // its "n g obj" (for a packed object: its object stream's)
    int holder = 0;              // the object stream holding it; 0 for a plain object
    // The object as the engine copies it into a new version: its value up to
    // "endobj", then "endobj" CR LF (a stream: its dictionary only).
    std::string text;
    PdfValue value;  // spans count in text
    struct StreamExtent {
        std::uint64_t dataOffset = 0;           // file position of the first data byte
        std::optional<std::uint64_t> length;    // /Length resolved; none when unusable
    };
    std::optional<StreamExtent> stream;
};

// A value and the object that holds it (kept alive with it).
struct ResolvedValue {
    std::shared_ptr<const IndirectObject> holder;
    const PdfValue* value = nullptr;  // nullptr: absent or null

    explicit operator bool() const { return value != nullptr && !value->is(PdfValue::Type::Null); }
    const PdfValue* operator->() const { return value; }
    const PdfValue& operator*() const { return *value; }
    // The value's bytes as written in its holder.
    std::string_view text() const;
};

// One revision: the cross-reference section a startxref names, newest first.
struct Revision {
    std::int64_t startxref = 0;       // as written (counted from the header)
    std::uint64_t position = 0;       // file position of the section
    bool stream = false;              // a cross-reference stream (else a classic table)
    std::optional<std::uint64_t> end; // just behind the "%%EOF" (and its end of line) that closes it
};

class rawPdf : private Uncopyable {
public:
    static constexpr std::size_t npos = std::string_view::npos;
    // ISO 32000-1, Annex C.2: at most 8 388 607 indirect objects (plus object 0).
    static constexpr std::int32_t maxObjects = 8388608;
    // References followed in a row before the chain counts as damaged.
    static constexpr int maxReferenceChain = 32;

    explicit rawPdf(std::shared_ptr<const DocumentSource> source);

    // Reads the cross-reference data along the /Prev chain, from the newest
    // section or from the one at the given startxref; 0 or a negative status.
    int parse();
    int parse(std::int64_t startxrefOffset);

    // Object `number` (nullptr when it is unknown, free or unreadable).
    std::shared_ptr<const IndirectObject> object(int number) const;
    // The newest trailer (the classic trailer dictionary or the stream's).
    std::shared_ptr<const IndirectObject> trailer() const { return trailer_; }
    // value with references followed; held by holder.
    ResolvedValue resolve(std::shared_ptr<const IndirectObject> holder, const PdfValue* value) const;
    // The entry key of dictionary (held by holder), references followed.
    ResolvedValue lookup(const std::shared_ptr<const IndirectObject>& holder, const PdfValue& dictionary,
                         std::string_view key) const;
    // The integer a value stands for, references followed.
    std::optional<long long> integerOf(const std::shared_ptr<const IndirectObject>& holder,
                                       const PdfValue* value) const;
    // Decoded data of a stream object.
    DecodedStream streamData(const IndirectObject& object) const;
    // Every revision from the newest to the oldest.
    const std::vector<Revision>& revisions() const { return revisions_; }

    // The text of an object (IndirectObject::text), none when the object is
    // unknown, free or unreadable.
    std::optional<std::string> readObjectBytes(int number) const;
    std::unique_ptr<pdfObject> readObject(int number) const;

    // Generation under which an existing object must be rewritten: its own
    // for kind 'n', 0 inside an object stream; none for other kinds.
    std::optional<int> generationOf(int number) const;

    // Lets go of the file (an encrypted one is read no further): the model
    // has no data afterwards.
    void close();

    // Bytes [offset, offset + length) of the file, clipped to its end.
    std::optional<std::string> bytesAt(std::uint64_t offset, std::size_t length) const;

    std::uint64_t length() const { return source_->size(); }
    bool hasData() const { return source_->size() > 0; }
    const DocumentSource& source() const { return *source_; }
    const std::vector<xrefEntry>& table() const { return table_; }

    // Values of the newest trailer and of the cross-reference sections read.
    std::int32_t size = -1;
    std::int32_t entries = -1;
    std::int32_t rootNum = -1;
    std::int32_t rootGen = -1;
    bool encrypted = false;
    std::int32_t infoNum = -1;
    std::int32_t infoGen = -1;
    std::optional<std::string> idText;  // "/ID[...]" copied verbatim
    bool newestIsStream = false;
    bool isXrefStream = false;
    std::int16_t w0 = -1, w1 = -1, w2 = -1;  // of the newest cross-reference stream
    std::int64_t startxref = -1;  // as written in the file (counted from the header)
    // Bytes before "%PDF-": every offset of the cross-reference data counts
    // from the header, as readers count them; table entries hold file
    // positions (the offset plus headerOffset).
    std::int32_t headerOffset = 0;

    // True once something was read that readers would not agree on: an
    // entry that does not lead to its "n g obj" line, a reference loop or
    // a too long chain of references.
    bool xrefDamaged() const { return damaged_; }

private:
    // A decoded object stream with its /First and /N (holder 0: none).
    struct UnpackedStream {
        int holder = 0;
        long long first = 0;
        long long count = 0;
        std::string bytes;
    };
    // Layout of one cross-reference stream (ISO 32000-1, 7.5.8.2).
    struct StreamLayout {
        std::shared_ptr<const IndirectObject> object;
        int widths[3] = {0, 0, 0};
        std::vector<std::pair<long long, long long>> index;  // (first, count)
        long long size = 0;
    };
    // What a section's trailer (or stream dictionary) says besides the
    // document-wide values it fills in.
    struct SectionTrailer {
        long long prev = 0;
        long long xrefStm = -1;  // hybrid file: offset of the stream behind the table
        StreamLayout layout;
    };
    static std::string where(const IndirectObject& object);
    int refuse(int status, const std::string& what) const;
    void markDamaged(const std::string& what) const;

    std::shared_ptr<const IndirectObject> loadObject(int number) const;
    std::shared_ptr<const IndirectObject> loadPlain(int number, const xrefEntry& entry) const;
    std::shared_ptr<const IndirectObject> loadPacked(int number, const xrefEntry& entry) const;
    // "n g obj", its value and what follows it, read at position; the number
    // read is checked against expectNumber unless that is negative.
    std::shared_ptr<IndirectObject> readObjectAt(std::uint64_t position, int expectNumber, int expectGeneration,
                                                 std::uint64_t bound) const;
    std::optional<std::uint64_t> streamLength(const std::shared_ptr<IndirectObject>& object) const;
    const UnpackedStream* unpackObjectStream(int holder) const;
    std::optional<std::string> objectFromStream(const std::string& decoded, long long first, long long count,
                                                int number) const;
    std::optional<std::string> storedData(const IndirectObject& object) const;

    int findHeader();
    int readChain(std::int64_t startxrefOffset);
    int readSection(std::uint64_t section, long long& prev);
    int readTrailer(const std::shared_ptr<const IndirectObject>& dict, bool streamKind, SectionTrailer& out);
    int readLinks(const std::shared_ptr<const IndirectObject>& dict, bool streamKind, SectionTrailer& out);
    int readStreamLayout(const std::shared_ptr<const IndirectObject>& dict, StreamLayout& layout) const;
    int readXrefTable(std::uint64_t section, std::vector<std::int32_t>& freed, std::uint64_t& trailerAt);
    int readXrefStream(const StreamLayout& layout, const std::vector<std::int32_t>& overridable);
    std::shared_ptr<const IndirectObject> trailerDictionary(std::uint64_t at) const;
    std::optional<std::uint64_t> revisionEnd(std::uint64_t from) const;
    std::optional<std::uint64_t> findForward(std::uint64_t from, std::string_view key, std::uint64_t bound) const;
    bool growTable(long long count);
    void buildObjectIndex();
    std::uint64_t nextObjectStart(std::uint64_t p) const;
    void remember(const std::shared_ptr<const IndirectObject>& object) const;

    std::shared_ptr<const DocumentSource> source_;
    std::vector<xrefEntry> table_;
    std::vector<std::uint64_t> objectStarts_;  // sorted file positions of the plain objects
    std::vector<Revision> revisions_;
    std::shared_ptr<const IndirectObject> trailer_;
    bool indexed_ = false;

    // Caches: reads of the file in aligned blocks, objects read last, the
    // object stream decoded last. All bounded.
    struct Block {
        std::uint64_t start = 0;
        std::string bytes;
    };
    mutable std::list<Block> blocks_;
    mutable std::list<std::shared_ptr<const IndirectObject>> recent_;
    mutable UnpackedStream unpacked_;
    mutable std::set<int> loading_;  // objects being read, for the reference loop guard
    mutable int chainDepth_ = 0;
    mutable bool damaged_ = false;
};

}  // namespace Norvik::veloris
