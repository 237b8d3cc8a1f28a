// Reading the cross-reference data: startxref, the /Prev chain of trailers,
// classic tables (ISO 32000-1, 7.5.4), cross-reference streams (7.5.8) and
// hybrid-reference sections (7.5.8.4). Each section of the chain is read as
// what it is, so a chain may mix both kinds in any order.

#include "infra/LogStream.h"
#include "pdf/ByteScan.h"
#include "pdf/PdfLexer.h"
#include "pdf/PdfStatus.h"
#include "pdf/rawPdf.h"

#include <algorithm>
#include <limits>
#include <new>
#include <set>
#include <utility>

namespace Norvik::veloris {

namespace {

constexpr long long int32Max = std::numeric_limits<std::int32_t>::max();
// Readers look for the header in the first 1024 bytes (ISO 32000-2, 7.5.2
// notes that data may precede it) and for startxref near the end.
constexpr std::size_t headerWindow = 1024;
constexpr std::size_t tailWindow = 1024;

bool fitsInt32(long long v) { return v >= 0 && v <= int32Max; }

// Big-endian field of a cross-reference stream row (at most 4 bytes).
long long rowField(const std::string& data, std::size_t at, int width) {
    long long value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

std::optional<long long> integerValue(std::string_view d, const std::optional<lex::Token>& token) {
    if (!token) return std::nullopt;
    return lex::integerOf(d, *token);
}

// The last "startxref" in the final kilobyte, else the last one anywhere:
// bytes appended behind "%%EOF" (padding, mail gateways) push it back.
std::size_t lastStartxref(std::string_view d) {
    const std::size_t len = d.size();
    const std::size_t from = len > tailWindow ? len - tailWindow : 0;
    std::size_t hit = d.substr(from).rfind("startxref");
    if (hit != std::string_view::npos) return from + hit;
    hit = d.rfind("startxref");
    return hit == std::string_view::npos ? scan::npos : hit;
}

}  // namespace

bool rawPdf::growTable(long long count) {
    if (count <= static_cast<long long>(table_.size())) return true;
    if (count > maxObjects) return false;
    table_.resize(static_cast<std::size_t>(count));
    size = static_cast<std::int32_t>(count);
    return true;
}

int rawPdf::parse() {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const std::size_t header = d.substr(0, std::min(len, headerWindow)).find("%PDF-");
    headerOffset = header == std::string_view::npos ? 0 : static_cast<std::int32_t>(header);

    const std::size_t keyword = lastStartxref(d);
    if (keyword == scan::npos) {
        logDebug("rawPdf: PDFFORMAT_ERROR");
        return PDFFORMAT_ERROR;
    }
    logDebug("rawPdf: found first xref table");
    scan::Cursor cursor(d, keyword + 9, len);
    auto first = cursor.readInt();
    if (!first) {
        // Readers rebuild the table of such a file; an update cannot name
        // the section it follows.
        logDebug("rawPdf: PDFPARSE_ERROR");
        return PDFXREFDAMAGED_ERROR;
    }
    if (*first < 0 || *first + headerOffset >= static_cast<long long>(len)) {
        logDebug("rawPdf: PDFPARSE_ERROR");
        return PDFPARSE_ERROR;
    }
    logDebug("rawPdf: found first xref table offset");
    startxref = static_cast<std::int32_t>(*first);

    long long offset = startxref;
    std::set<long long> visited;  // a /Prev chain that loops would never end
    long long prev = 0;
    do {
        const long long position = offset + headerOffset;
        if (offset < 0 || position >= static_cast<long long>(len) || !visited.insert(position).second) {
            logError("rawPdf: reading trailer at: ", offset, " failed");
            return PDFPARSE_ERROR;
        }
        const int result = readSection(static_cast<std::size_t>(position), prev);
        if (result != PDF_OK) return result;
        offset = prev;
    } while (prev != 0);

    buildObjectIndex();
    logDebug("rawPdf: parsing xref table complete");
    return PDF_OK;
}

// One section of the chain: a classic table with its trailer (and, in a
// hybrid file, the stream its /XRefStm names), or a cross-reference stream.
int rawPdf::readSection(std::size_t section, long long& prev) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const long long offset = static_cast<long long>(section) - headerOffset;
    const std::size_t at = lex::skipFiller(d, section, len);
    const bool classic = scan::startsWith(d, at, "xref");

    std::size_t dict = scan::npos;
    if (classic) {
        if (auto keyword = find(at, "trailer", 0)) dict = lex::dictionaryAt(d, *keyword + 7, len);
    } else if (auto objectDict = objectDictionary(at)) {
        dict = *objectDict;
    } else {
        // Neither "xref" nor "n g obj": the offset misses its section.
        logError("rawPdf: reading trailer at: ", offset, " failed");
        return PDFXREFDAMAGED_ERROR;
    }

    logDebug("rawPdf: reading trailer at: ", offset);
    SectionTrailer trailer;
    const int status = dict == scan::npos ? (size == -1 ? PDFPARSE_ERROR : PDFFORMAT_ERROR)
                                          : readTrailer(dict, !classic, trailer);
    if (status < 0) {
        logError("rawPdf: reading trailer at: ", offset, " failed");
        return status;
    }
    prev = trailer.prev;
    logDebug("rawPdf: reading xref table at: ", offset);
    if (!classic) return readXrefStream(trailer.layout, {});

    std::vector<std::int32_t> freed;
    int result = readXrefTable(at, freed);
    if (result != PDF_OK || trailer.xrefStm < 0) return result;

    // Hybrid-reference section (ISO 32000-1, 7.5.8.4): the stream holds the
    // objects the table leaves out or marks free (compressed objects), and
    // is read before the /Prev section. Its own trailer entries do not count.
    const long long position = trailer.xrefStm + headerOffset;
    auto streamDict = position < static_cast<long long>(len) ? objectDictionary(static_cast<std::size_t>(position))
                                                             : std::nullopt;
    if (!streamDict) return PDFXREFDAMAGED_ERROR;
    StreamLayout layout;
    if (int rc = readStreamLayout(*streamDict, layout); rc != PDF_OK) return rc;
    if (!growTable(layout.size)) return PDFPARSE_ERROR;
    std::sort(freed.begin(), freed.end());
    return readXrefStream(layout, freed);
}

// "n g obj" at `at` (white space before it allowed), then a dictionary.
std::optional<std::size_t> rawPdf::objectDictionary(std::size_t at) const {
    const std::string_view d = text();
    const std::size_t len = d.size();
    scan::Cursor cursor(d, at, len);
    auto number = cursor.readInt();
    auto generation = number ? cursor.readInt() : std::nullopt;
    if (!generation || *number < 0 || *generation < 0) return std::nullopt;
    const std::size_t keyword = lex::skipFiller(d, cursor.pos(), len);
    if (!scan::startsWith(d, keyword, "obj")) return std::nullopt;
    const std::size_t dict = lex::dictionaryAt(d, keyword + 3, len);
    if (dict == scan::npos) return std::nullopt;
    return dict;
}

// Reads the trailer (or the stream dictionary) whose "<<" is at dict. The
// document-wide values come from the newest trailer that has them.
int rawPdf::readTrailer(std::size_t dict, bool streamKind, SectionTrailer& out) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    auto value = [&](std::string_view key) { return lex::dictValue(d, dict, len, key); };

    // A stream section must say what it is before anything of it counts.
    if (streamKind) {
        if (int rc = readStreamLayout(dict, out.layout); rc != PDF_OK) return rc;
    }
    auto sizeValue = value("/Size");
    if (sizeValue && size == -1) {
        auto count = integerValue(d, sizeValue);
        if (!count || *count < 1 || *count > maxObjects) return PDFPARSE_ERROR;
        size = entries = static_cast<std::int32_t>(*count);
        try {
            table_.assign(static_cast<std::size_t>(size), xrefEntry{});
        } catch (const std::bad_alloc&) {
            return PDFMEMORY_ERROR;
        }
        if (value("/Encrypt")) encrypted = true;
        if (auto info = value("/Info")) {
            if (auto ref = lex::referenceOf(d, *info)) {
                infoNum = ref->number;
                infoGen = ref->generation;
            }
        }
        // The identifier is copied as the whole value token: strings in it
        // may hold "]", ")" or any other byte.
        if (auto id = value("/ID"); id && id->kind == lex::Kind::Array) {
            idText = "/ID" + std::string(id->text(d));
        }
        newestIsStream = streamKind;
    } else if (size == -1) {
        return PDFPARSE_ERROR;
    }

    if (streamKind) {
        isXrefStream = true;
        if (newestIsStream && xrefStreamDict == npos) {
            w0 = static_cast<std::int16_t>(out.layout.widths[0]);
            w1 = static_cast<std::int16_t>(out.layout.widths[1]);
            w2 = static_cast<std::int16_t>(out.layout.widths[2]);
            xrefStreamDict = dict;
            auto index = value("/Index");
            indexText = index ? index->begin + 1 : npos;
        }
        if (!growTable(out.layout.size)) return PDFPARSE_ERROR;
    } else if (auto stm = value("/XRefStm")) {
        auto position = integerValue(d, stm);
        if (!position || *position < 0 || *position >= static_cast<long long>(len)) return PDFXREFDAMAGED_ERROR;
        out.xrefStm = *position;
    }

    if (auto prevValue = value("/Prev")) {
        auto prevOffset = integerValue(d, prevValue);
        if (!prevOffset || *prevOffset < 0 || *prevOffset + headerOffset >= static_cast<long long>(len)) {
            return PDFPARSE_ERROR;
        }
        out.prev = *prevOffset;
    }
    if (rootNum == -1) {
        if (auto root = value("/Root")) {
            if (auto ref = lex::referenceOf(d, *root)) {
                rootNum = ref->number;
                rootGen = ref->generation;
            }
        }
    }
    if (size == -1 || rootNum == -1) return PDFPARSE_ERROR;
    return PDF_OK;
}

int rawPdf::readStreamLayout(std::size_t dict, StreamLayout& layout) const {
    const std::string_view d = text();
    const std::size_t len = d.size();
    auto value = [&](std::string_view key) { return lex::dictValue(d, dict, len, key); };
    auto type = value("/Type");
    if (!type || type->kind != lex::Kind::Name || lex::nameText(type->text(d)) != "XRef") return PDFXREFSTREAM_ERROR;

    auto w = value("/W");
    if (!w || w->kind != lex::Kind::Array) return PDFXREFSTREAM_ERROR;
    std::size_t p = w->begin + 1;
    for (int& width : layout.widths) {
        auto item = lex::nextValue(d, p, w->end - 1);
        auto number = integerValue(d, item);
        if (!number) return PDFXREFSTREAM_ERROR;
        // Fields wider than 4 bytes do not fit the table's 32-bit values.
        if (*number < 0 || *number > 4) return PDFPARSE_ERROR;
        width = static_cast<int>(*number);
        p = item->end;
    }
    layout.dict = dict;

    auto sizeValue = value("/Size");
    auto rows = integerValue(d, sizeValue);
    if (sizeValue && (!rows || *rows < 0)) return PDFXREFSTREAM_ERROR;
    if (rows && *rows > maxObjects) return PDFPARSE_ERROR;
    layout.size = rows.value_or(0);

    if (auto index = value("/Index")) {
        if (index->kind != lex::Kind::Array) return PDFXREFINDEX_ERROR;
        p = index->begin + 1;
        while (true) {
            auto a = lex::nextValue(d, p, index->end - 1);
            if (!a) break;
            auto b = lex::nextValue(d, a->end, index->end - 1);
            auto firstNumber = integerValue(d, a);
            auto count = integerValue(d, b);
            if (!firstNumber || !count || *firstNumber < 0 || *count < 0) return PDFXREFINDEX_ERROR;
            layout.index.emplace_back(*firstNumber, *count);
            p = b->end;
        }
        if (layout.index.empty()) return PDFXREFINDEX_ERROR;
    } else {
        if (!sizeValue) return PDFXREFSTREAM_ERROR;
        layout.index.emplace_back(0, layout.size);
    }
    if (auto length = value("/Length"); length && !integerValue(d, length)) return PDFXREFSTREAM_ERROR;
    return PDF_OK;
}

// Rows are read as a line each: ten digits, five digits and the kind,
// followed by any end of line (the 20-byte layout of 7.5.4, and the 19- and
// 21-byte rows some producers write).
int rawPdf::readXrefTable(std::size_t section, std::vector<std::int32_t>& freed) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    std::size_t p = section + 4;  // behind "xref"

    long long i = -1;
    long long remaining = 0;
    bool sawHeader = false;
    while (true) {
        p = lex::skipFiller(d, p, len);
        if (p >= len) return PDFFORMAT_ERROR;
        if (scan::startsWith(d, p, "trailer")) break;
        scan::Cursor cursor(d, p, len);
        auto a = cursor.readInt();
        auto b = a ? cursor.readInt() : std::nullopt;
        if (!b || *a < 0 || *b < 0) return sawHeader ? PDFPARSE_ERROR : PDFXREFDAMAGED_ERROR;
        const std::size_t next = lex::skipFiller(d, cursor.pos(), len);
        const bool entryLine = next < len && (d[next] == 'n' || d[next] == 'f') &&
                               (next + 1 >= len || lex::isWhite(d[next + 1]) || lex::isDelimiter(d[next + 1]));
        if (entryLine) {
            // Rows before any subsection line: readers rebuild such tables.
            if (!sawHeader || remaining == 0) return PDFXREFDAMAGED_ERROR;
            if (i >= size) return PDFPARSE_ERROR;
            const char kind = d[next];
            const long long position = kind == 'n' ? *a + headerOffset : *a;
            if (!fitsInt32(position) || !fitsInt32(*b)) return PDFPARSE_ERROR;
            xrefEntry& entry = table_[static_cast<std::size_t>(i)];
            if (entry.kind == 'x') {
                entry = {static_cast<std::int32_t>(position), static_cast<std::int32_t>(*b), kind};
                if (kind == 'f') freed.push_back(static_cast<std::int32_t>(i));
            }
            ++i;
            --remaining;
            p = next + 1;
        } else {
            if (sawHeader && remaining != 0) return PDFPARSE_ERROR;
            i = *a;
            remaining = *b;
            if (i == 0 && remaining == 0) return PDF_OK;
            sawHeader = true;
            p = cursor.pos();
        }
    }
    return (sawHeader && remaining == 0) ? PDF_OK : PDFPARSE_ERROR;
}

// Rows fill entries still unknown; in a hybrid section also the entries the
// table of the same section marked free (`overridable`, sorted).
int rawPdf::readXrefStream(const StreamLayout& layout, const std::vector<std::int32_t>& overridable) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const std::size_t dict = layout.dict;
    const std::size_t endstream = scan::find(d, "endstream", dict, len);
    const std::size_t span = (endstream == scan::npos ? len : endstream) - dict;
    DecodedStream decoded = streamData(d.substr(dict), span);
    if (decoded.status < 0) return decoded.status;
    if (decoded.bytes.empty()) return PDF_OK;
    const auto dataLength = static_cast<long long>(decoded.bytes.size());
    const int wa = layout.widths[0];
    const int wb = layout.widths[1];
    const int wc = layout.widths[2];
    const long long rowLength = wa + wb + wc;
    if (rowLength > 0 && layout.index.front().second > dataLength / rowLength) return PDFXREFDATA_ERROR;

    long long row = 0;
    for (const auto& [first, count] : layout.index) {
        for (long long k = 0; k < count; ++k) {
            if ((row + 1) * rowLength > dataLength) {
                ++row;
                break;
            }
            const long long number = first + k;
            if (number < 0 || number >= size) return PDFPARSE_ERROR;
            xrefEntry& entry = table_[static_cast<std::size_t>(number)];
            const bool free = entry.kind == 'f' && std::binary_search(overridable.begin(), overridable.end(),
                                                                       static_cast<std::int32_t>(number));
            if (entry.kind == 'x' || free) {
                const auto at = static_cast<std::size_t>(row * rowLength);
                const long long type = wa == 0 ? 1 : rowField(decoded.bytes, at, wa);
                const long long field2 = rowField(decoded.bytes, at + static_cast<std::size_t>(wa), wb);
                const long long field3 = rowField(decoded.bytes, at + static_cast<std::size_t>(wa + wb), wc);
                if (type >= 0 && type <= 2 && !(free && type == 0)) {
                    const long long field = type == 1 ? field2 + headerOffset : field2;
                    if (!fitsInt32(field) || !fitsInt32(field3)) return PDFPARSE_ERROR;
                    entry = {static_cast<std::int32_t>(field), static_cast<std::int32_t>(field3),
                             type == 0 ? 'f' : type == 1 ? 'n' : 'c'};
                }
            }
            ++row;
        }
        if (dataLength < rowLength * row) return PDFXREFDATA_ERROR;
    }
    return PDF_OK;
}

void rawPdf::buildObjectIndex() {
    objectStarts_.clear();
    objectStarts_.reserve(table_.size());
    for (const xrefEntry& entry : table_) {
        if (entry.kind == 'n' && entry.offset >= 0 && entry.offset < length()) {
            objectStarts_.push_back(static_cast<std::size_t>(entry.offset));
        }
    }
    std::sort(objectStarts_.begin(), objectStarts_.end());
    objectStarts_.erase(std::unique(objectStarts_.begin(), objectStarts_.end()), objectStarts_.end());
    indexed_ = true;
}

}  // namespace Norvik::veloris
