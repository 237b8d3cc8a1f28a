#pragma once
// The loaded PDF file as one byte buffer plus the cross-reference table read
// from it (classic tables and cross-reference streams along the /Prev chain,
// newest definition of an object wins). Objects are handed out as text; the
// file bytes are never modified, so an update can be appended behind them.

#include "infra/Uncopyable.h"
#include "pdf/pdfObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

// One row of the cross-reference table.
struct xrefEntry {
    std::int32_t offset = 0;      // 'n': file offset; 'c': number of the object stream
    std::int32_t generation = 0;  // 'n', 'f': generation; 'c': index inside the object stream
    char kind = 'x';              // 'x' unknown, 'n' in use, 'f' free, 'c' in an object stream
};

// Result of decoding a stream: status 0 with the bytes (empty when the
// stream cannot be decoded by this engine), or a negative status.
struct DecodedStream {
    int status = 0;
    std::string bytes;
};

class rawPdf : private Uncopyable {
public:
    static constexpr std::size_t npos = std::string_view::npos;
    // ISO 32000-1, Annex C.2: at most 8 388 607 indirect objects (plus object 0).
    static constexpr std::int32_t maxObjects = 8388608;

    // Takes the file bytes by move; they are the only full copy of the file.
    explicit rawPdf(std::vector<std::uint8_t> bytes);

    // Reads the cross-reference data; 0 or a negative status.
    int parse();

    // Position of the first occurrence of key at or after from that ends
    // before the search end: from + span for a positive span, else the start
    // of the next object in the file.
    std::optional<std::size_t> find(std::size_t from, std::string_view key, long long span) const;

    // Smallest start of an object in use (kind 'n') at or after p; the end
    // of the data when there is none. O(log n) once parse() succeeded.
    std::size_t nextObjectStart(std::size_t p) const;
    // The same by a scan of the whole table (used during the parse, and as
    // the reference the index is checked against).
    std::size_t nextObjectStartLinear(std::size_t p) const;

    // The text of an object (from its first "<" or "[" to "endobj"), none
    // when the object is unknown, free or unreadable.
    std::optional<std::string> readObjectBytes(int number) const;
    std::unique_ptr<pdfObject> readObject(int number) const;

    // Decoded data of the stream whose dictionary starts text; the keyword
    // "stream" and /Length must lie in the first span bytes; the stored data
    // must lie inside text.
    DecodedStream streamData(std::string_view text, std::size_t span) const;

    // Generation under which an existing object must be rewritten: its own
    // for kind 'n', 0 inside an object stream; none for other kinds.
    std::optional<int> generationOf(int number) const;

    std::string_view text() const {
        return {reinterpret_cast<const char*>(data_.data()), data_.size()};
    }
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    std::int32_t length() const { return static_cast<std::int32_t>(data_.size()); }
    bool hasData() const { return !data_.empty(); }
    const std::vector<xrefEntry>& table() const { return table_; }

    // Hands the file bytes over (for the output image) without a copy; the
    // model has no data afterwards.
    std::vector<std::uint8_t> releaseData();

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
    std::size_t xrefStreamDict = npos;
    std::size_t indexText = npos;
    std::int32_t startxref = -1;  // as written in the file (counted from the header)
    // Bytes before "%PDF-": every offset of the cross-reference data counts
    // from the header, as readers count them; table entries hold file
    // positions (the offset plus headerOffset).
    std::int32_t headerOffset = 0;

    // True once an object was looked up whose cross-reference entry does not
    // lead to its "n g obj" line: the table disagrees with the file.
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
        std::size_t dict = npos;   // its "<<"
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
    const UnpackedStream* unpackObjectStream(int holder) const;
    int readSection(std::size_t section, long long& prev);
    int readTrailer(std::size_t dict, bool streamKind, SectionTrailer& out);
    int readStreamLayout(std::size_t dict, StreamLayout& layout) const;
    int readXrefTable(std::size_t section, std::vector<std::int32_t>& freed);
    int readXrefStream(const StreamLayout& layout, const std::vector<std::int32_t>& overridable);
    std::optional<std::size_t> objectDictionary(std::size_t at) const;
    bool growTable(long long count);
    std::optional<std::string> objectFromStream(const std::string& decoded, long long first,
                                                long long count, int number) const;
    void buildObjectIndex();

    std::vector<std::uint8_t> data_;
    std::vector<xrefEntry> table_;
    std::vector<std::size_t> objectStarts_;  // sorted; valid once indexed_
    mutable UnpackedStream unpacked_;
    bool indexed_ = false;
    mutable bool damaged_ = false;
};

}  // namespace Norvik::veloris
