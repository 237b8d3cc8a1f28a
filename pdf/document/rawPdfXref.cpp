// Reading the cross-reference data: startxref, the /Prev chain of trailers,
// classic tables (ISO 32000-1, 7.5.4), cross-reference streams (7.5.8) and
// hybrid-reference sections (7.5.8.4). Each section of the chain is read as
// what it is, so a chain may mix both kinds in any order. Everything is read
// in windows of the file; a table is read row by row.

#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/document/rawPdf.h"
#include "pdf/syntax/ByteScan.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfLexer.h"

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
constexpr std::size_t scanChunk = std::size_t{1} << 20;
// Where "startxref" and "%%EOF" follow a section (a revision's end).
constexpr std::uint64_t revisionTailWindow = 65536;

bool fitsInt32(long long v) { return v >= 0 && v <= int32Max; }

std::string at(std::uint64_t position) { return "at byte " + intText(static_cast<long long>(position)); }

// Big-endian field of a cross-reference stream row (at most 4 bytes).
long long rowField(const std::string& data, std::size_t at, int width) {
    long long value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Forward reading of the file in a window that slides on, for tables of
// any length: at least `want` bytes from the current position are at hand
// unless the file ends first.
class SlidingText {
public:
    SlidingText(const rawPdf& pdf, std::uint64_t start) : pdf_(pdf), start_(start) {}

    // The text from the current position; nullopt when reading fails.
    std::optional<std::string_view> ensure(std::size_t want) {
        if (pos_ + want > text_.size() && start_ + text_.size() < pdf_.length()) {
            text_.erase(0, pos_);
            start_ += pos_;
            pos_ = 0;
            auto more = pdf_.bytesAt(start_ + text_.size(), std::max(want, scanChunk));
            if (!more) return std::nullopt;
            text_ += *more;
        }
        return std::string_view(text_).substr(pos_);
    }
    void advance(std::size_t n) { pos_ = std::min(text_.size(), pos_ + n); }
    std::uint64_t position() const { return start_ + pos_; }

private:
    const rawPdf& pdf_;
    std::uint64_t start_;
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace

bool rawPdf::growTable(long long count) {
    if (count <= static_cast<long long>(table_.size())) return true;
    if (count > maxObjects) return false;
    table_.resize(static_cast<std::size_t>(count));
    size = static_cast<std::int32_t>(count);
    return true;
}

std::optional<std::uint64_t> rawPdf::findForward(std::uint64_t from, std::string_view key, std::uint64_t bound) const {
    bound = std::min(bound, length());
    while (from < bound) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(scanChunk, bound - from));
        auto chunk = bytesAt(from, take);
        if (!chunk || chunk->empty()) return std::nullopt;
        const std::size_t hit = chunk->find(key);
        if (hit != std::string::npos) return from + hit;
        if (from + chunk->size() >= bound) return std::nullopt;
        from += chunk->size() - std::min(chunk->size() - 1, key.size() - 1);  // keys across chunks
    }
    return std::nullopt;
}

int rawPdf::findHeader() {
    auto head = bytesAt(0, headerWindow);
    if (!head) return refuse(PDFPARSE_ERROR, "the start of the file cannot be read");
    const std::size_t header = head->find("%PDF-");
    headerOffset = header == std::string::npos ? 0 : static_cast<std::int32_t>(header);
    return PDF_OK;
}

int rawPdf::parse() {
    const std::uint64_t len = length();
    if (int rc = findHeader(); rc != PDF_OK) return rc;

    // The last "startxref" in the final kilobyte, else the last one anywhere:
    // bytes appended behind "%%EOF" (padding, mail gateways) push it back.
    std::optional<std::uint64_t> keyword;
    std::uint64_t end = len;
    std::size_t window = tailWindow;
    while (!keyword && end > 0) {
        const std::uint64_t from = end > window ? end - window : 0;
        auto tail = bytesAt(from, static_cast<std::size_t>(end - from));
        if (!tail) return refuse(PDFPARSE_ERROR, "the end of the file cannot be read");
        if (const std::size_t hit = tail->rfind("startxref"); hit != std::string::npos) keyword = from + hit;
        if (from == 0) break;
        end = from + std::min<std::uint64_t>(8, end - from);  // "startxref" across two windows
        window = scanChunk;
    }
    if (!keyword) {
        logDebug("rawPdf: PDFFORMAT_ERROR");
        return PDFFORMAT_ERROR;
    }
    logDebug("rawPdf: found first xref table");
    auto number = bytesAt(*keyword + 9, 64);
    if (!number) return refuse(PDFPARSE_ERROR, "the end of the file cannot be read");
    scan::Cursor cursor(*number, 0, number->size());
    auto first = cursor.readInt();
    if (!first) {
        // Readers rebuild the table of such a file; an update cannot name
        // the section it follows.
        logDebug("rawPdf: PDFPARSE_ERROR");
        return refuse(PDFXREFDAMAGED_ERROR, "startxref " + at(*keyword) + " is not followed by a number");
    }
    return readChain(*first);
}

int rawPdf::parse(std::int64_t startxrefOffset) {
    if (int rc = findHeader(); rc != PDF_OK) return rc;
    return readChain(startxrefOffset);
}

int rawPdf::readChain(std::int64_t startxrefOffset) {
    const std::uint64_t len = length();
    if (startxrefOffset < 0 || startxrefOffset + headerOffset >= static_cast<long long>(len)) {
        logDebug("rawPdf: PDFPARSE_ERROR");
        return refuse(PDFPARSE_ERROR, "startxref " + intText(startxrefOffset) + " lies outside the file of " +
                                          intText(static_cast<long long>(len)) + " bytes");
    }
    logDebug("rawPdf: found first xref table offset");
    startxref = startxrefOffset;

    long long offset = startxref;
    std::set<long long> visited;  // a /Prev chain that loops would never end
    long long prev = 0;
    do {
        const long long position = offset + headerOffset;
        if (offset < 0 || position >= static_cast<long long>(len) || !visited.insert(position).second) {
            logError("rawPdf: reading trailer at: ", offset, " failed");
            return refuse(PDFPARSE_ERROR, "the /Prev chain leads to byte " + intText(position) +
                                              (offset >= 0 && position < static_cast<long long>(len)
                                                   ? ", which it has read before"
                                                   : ", outside the file"));
        }
        const int result = readSection(static_cast<std::uint64_t>(position), prev);
        // A reference loop or a too long chain in a section's own values.
        if (damaged_) return PDFXREFDAMAGED_ERROR;
        if (result != PDF_OK) return result;
        offset = prev;
    } while (prev != 0);

    buildObjectIndex();
    for (Revision& revision : revisions_) revision.end = revisionEnd(revision.position);
    logDebug("rawPdf: parsing xref table complete");
    return PDF_OK;
}

// One section of the chain: a classic table with its trailer (and, in a
// hybrid file, the stream its /XRefStm names), or a cross-reference stream.
int rawPdf::readSection(std::uint64_t section, long long& prev) {
    const long long offset = static_cast<long long>(section) - headerOffset;
    auto window = bytesAt(section, 4096);
    if (!window) return refuse(PDFPARSE_ERROR, "the section " + at(section) + " cannot be read");
    const std::size_t skip = lex::skipFiller(*window, 0, window->size());
    const std::uint64_t start = section + skip;
    const bool classic = scan::startsWith(*window, skip, "xref");

    std::shared_ptr<const IndirectObject> dict;
    std::uint64_t trailerAt = 0;
    if (classic) {
        if (auto keyword = findForward(start, "trailer", length())) {
            trailerAt = *keyword;
            dict = trailerDictionary(*keyword + 7);
        }
    } else {
        auto object = readObjectAt(start, -1, -1, length());
        if (object && object->value.is(PdfValue::Type::Dictionary)) {
            dict = std::move(object);
        } else {
            // Neither "xref" nor "n g obj": the offset misses its section.
            logError("rawPdf: reading trailer at: ", offset, " failed");
            return refuse(PDFXREFDAMAGED_ERROR, "startxref or /Prev names byte " + intText(static_cast<long long>(start)) +
                                                    ", where neither \"xref\" nor a cross-reference stream begins");
        }
    }

    logDebug("rawPdf: reading trailer at: ", offset);
    SectionTrailer trailer;
    const int status = !dict ? (size == -1 ? PDFPARSE_ERROR : PDFFORMAT_ERROR) : readTrailer(dict, !classic, trailer);
    if (status < 0) {
        logError("rawPdf: reading trailer at: ", offset, " failed");
        if (!dict) return refuse(status, "the table " + at(start) + " has no readable trailer");
        return status;
    }
    revisions_.push_back({offset, section, !classic, std::nullopt});
    logDebug("rawPdf: reading xref table at: ", offset);
    if (!classic) {
        const int result = readXrefStream(trailer.layout, {});
        if (result != PDF_OK) return result;
        const int links = readLinks(dict, true, trailer);
        prev = trailer.prev;
        return links;
    }

    std::vector<std::int32_t> freed;
    int result = readXrefTable(start, freed, trailerAt);
    if (result == PDF_OK) result = readLinks(dict, false, trailer);
    prev = trailer.prev;
    if (result != PDF_OK || trailer.xrefStm < 0) return result;

    // Hybrid-reference section (ISO 32000-1, 7.5.8.4): the stream holds the
    // objects the table leaves out or marks free (compressed objects), and
    // is read before the /Prev section. Its own trailer entries do not count.
    const long long position = trailer.xrefStm + headerOffset;
    auto stream = position < static_cast<long long>(length())
                      ? readObjectAt(static_cast<std::uint64_t>(position), -1, -1, length())
                      : nullptr;
    if (!stream || !stream->stream || !stream->value.is(PdfValue::Type::Dictionary))
        return refuse(PDFXREFDAMAGED_ERROR, "/XRefStm of the table " + at(start) + " names byte " +
                                                intText(position) + ", where no cross-reference stream begins");
    StreamLayout layout;
    if (int rc = readStreamLayout(stream, layout); rc != PDF_OK) return rc;
    if (!growTable(layout.size)) return refuse(PDFPARSE_ERROR, "the cross-reference stream in " + where(*stream) +
                                                                   " has more objects than a PDF may have");
    std::sort(freed.begin(), freed.end());
    return readXrefStream(layout, freed);
}

std::string rawPdf::where(const IndirectObject& object) {
    return "object " + intText(object.number) + " at byte " + intText(static_cast<long long>(object.position));
}

// The dictionary after "trailer" as an object of its own (number 0).
std::shared_ptr<const IndirectObject> rawPdf::trailerDictionary(std::uint64_t position) const {
    std::size_t want = 4096;
    while (true) {
        auto window = bytesAt(position, want);
        if (!window) return nullptr;
        const std::size_t open = lex::dictionaryAt(*window, 0, window->size());
        auto value = open == lex::npos ? std::nullopt : parseValue(*window, open, window->size());
        if (!value) {
            if (open != lex::npos && window->size() == want && want < (std::size_t{16} << 20)) {
                want *= 4;
                continue;
            }
            return nullptr;
        }
        auto dict = std::make_shared<IndirectObject>();
        dict->position = position + value->begin();
        dict->text = window->substr(value->begin(), value->end() - value->begin());
        value->shift(-static_cast<std::ptrdiff_t>(value->begin()));
        dict->value = std::move(*value);
        return dict;
    }
}

// Reads the trailer (or the stream dictionary). The document-wide values
// come from the newest trailer that has them; every value may be indirect
// as long as the object it names is known from a newer section.
int rawPdf::readTrailer(const std::shared_ptr<const IndirectObject>& dict, bool streamKind, SectionTrailer& out) {
    const PdfValue& d = dict->value;
    const std::string whereText = streamKind ? "the cross-reference stream in " + where(*dict)
                                             : "the trailer " + at(dict->position);
    auto integer = [&](std::string_view key) { return integerOf(dict, d.get(key)); };

    // A stream section must say what it is before anything of it counts.
    if (streamKind) {
        if (int rc = readStreamLayout(dict, out.layout); rc != PDF_OK) return rc;
    }
    const PdfValue* sizeValue = d.get("Size");
    if (sizeValue && size == -1) {
        auto count = integer("Size");
        if (!count || *count < 1 || *count > maxObjects)
            return refuse(PDFPARSE_ERROR, whereText + " has no usable /Size");
        size = entries = static_cast<std::int32_t>(*count);
        try {
            table_.assign(static_cast<std::size_t>(size), xrefEntry{});
        } catch (const std::bad_alloc&) {
            return PDFMEMORY_ERROR;
        }
        if (d.get("Encrypt")) encrypted = true;
        if (const PdfValue* info = d.get("Info")) {
            if (auto ref = info->reference()) {
                infoNum = ref->number;
                infoGen = ref->generation;
            }
        }
        // The identifier is copied as the whole value token: strings in it
        // may hold "]", ")" or any other byte.
        if (ResolvedValue id = lookup(dict, d, "ID"); id && id->is(PdfValue::Type::Array)) {
            idText = "/ID" + std::string(id.text());
        }
        newestIsStream = streamKind;
        trailer_ = dict;
    } else if (size == -1) {
        return refuse(PDFPARSE_ERROR, whereText + " has no /Size");
    }

    if (streamKind) {
        isXrefStream = true;
        if (newestIsStream && w0 < 0) {
            w0 = static_cast<std::int16_t>(out.layout.widths[0]);
            w1 = static_cast<std::int16_t>(out.layout.widths[1]);
            w2 = static_cast<std::int16_t>(out.layout.widths[2]);
        }
        if (!growTable(out.layout.size)) return refuse(PDFPARSE_ERROR, whereText + " has more objects than a PDF may have");
    }
    if (rootNum == -1) {
        if (const PdfValue* root = d.get("Root")) {
            if (auto ref = root->reference()) {
                rootNum = ref->number;
                rootGen = ref->generation;
            }
        }
    }
    if (size == -1) return refuse(PDFPARSE_ERROR, whereText + " has no /Size");
    if (rootNum == -1) return refuse(PDFPARSE_ERROR, whereText + " has no /Root and no newer trailer has one");
    return PDF_OK;
}

// /XRefStm and /Prev, read once the section's own rows are in the table: an
// indirect value may name an object of this very section.
int rawPdf::readLinks(const std::shared_ptr<const IndirectObject>& dict, bool streamKind, SectionTrailer& out) {
    const PdfValue& d = dict->value;
    const std::string whereText = streamKind ? "the cross-reference stream in " + where(*dict)
                                             : "the trailer " + at(dict->position);
    if (!streamKind && d.get("XRefStm")) {
        auto position = integerOf(dict, d.get("XRefStm"));
        if (!position || *position < 0 || *position >= static_cast<long long>(length()))
            return refuse(PDFXREFDAMAGED_ERROR, whereText + " has an unusable /XRefStm");
        out.xrefStm = *position;
    }
    if (d.get("Prev")) {
        auto prevOffset = integerOf(dict, d.get("Prev"));
        if (!prevOffset || *prevOffset < 0 || *prevOffset + headerOffset >= static_cast<long long>(length()))
            return refuse(PDFPARSE_ERROR, whereText + " has an unusable /Prev");
        out.prev = *prevOffset;
    }
    return PDF_OK;
}

int rawPdf::readStreamLayout(const std::shared_ptr<const IndirectObject>& dict, StreamLayout& layout) const {
    const PdfValue& d = dict->value;
    const std::string whereText = "the cross-reference stream in " + where(*dict);
    ResolvedValue type = lookup(dict, d, "Type");
    if (!type || type->name() != "XRef") return refuse(PDFXREFSTREAM_ERROR, whereText + " lacks /Type /XRef");
    if (!dict->stream) return refuse(PDFFORMAT_ERROR, whereText + " has no keyword \"stream\" after its dictionary");

    ResolvedValue w = lookup(dict, d, "W");
    if (!w || !w->is(PdfValue::Type::Array) || w->items().size() < 3)
        return refuse(PDFXREFSTREAM_ERROR, whereText + " has no readable /W");
    for (std::size_t i = 0; i < 3; ++i) {
        auto width = integerOf(w.holder, &w->items()[i]);
        if (!width) return refuse(PDFXREFSTREAM_ERROR, whereText + " has no readable /W");
        // Fields wider than 4 bytes do not fit the table's 32-bit values.
        if (*width < 0 || *width > 4) return refuse(PDFPARSE_ERROR, whereText + " has a /W field wider than 4 bytes");
        layout.widths[i] = static_cast<int>(*width);
    }
    layout.object = dict;

    const PdfValue* sizeValue = d.get("Size");
    auto rows = integerOf(dict, sizeValue);
    if (sizeValue && (!rows || *rows < 0)) return refuse(PDFXREFSTREAM_ERROR, whereText + " has no readable /Size");
    if (rows && *rows > maxObjects) return refuse(PDFPARSE_ERROR, whereText + " has more objects than a PDF may have");
    layout.size = rows.value_or(0);

    if (d.get("Index")) {
        ResolvedValue index = lookup(dict, d, "Index");
        if (!index || !index->is(PdfValue::Type::Array) || index->items().size() < 2)
            return refuse(PDFXREFINDEX_ERROR, whereText + " has no readable /Index");
        const auto& items = index->items();
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            auto firstNumber = integerOf(index.holder, &items[i]);
            auto count = integerOf(index.holder, &items[i + 1]);
            if (!firstNumber || !count || *firstNumber < 0 || *count < 0)
                return refuse(PDFXREFINDEX_ERROR, whereText + " has an unreadable pair in /Index");
            layout.index.emplace_back(*firstNumber, *count);
        }
    } else {
        if (!sizeValue) return refuse(PDFXREFSTREAM_ERROR, whereText + " has neither /Index nor /Size");
        layout.index.emplace_back(0, layout.size);
    }
    if (const PdfValue* lengthValue = d.get("Length")) {
        const ResolvedValue length = resolve(dict, lengthValue);
        // A reference to an object this section itself lists cannot be
        // followed yet: the data is then bounded by "endstream".
        const bool forward = lengthValue->is(PdfValue::Type::Reference) && !length && !damaged_;
        if (!forward && (!length || !length->is(PdfValue::Type::Integer)))
            return refuse(PDFXREFSTREAM_ERROR, whereText + " has an unreadable /Length");
    }
    return PDF_OK;
}

// Rows are read as a line each: ten digits, five digits and the kind,
// followed by any end of line (the 20-byte layout of 7.5.4, and the 19- and
// 21-byte rows some producers write).
int rawPdf::readXrefTable(std::uint64_t section, std::vector<std::int32_t>& freed, std::uint64_t& trailerAt) {
    SlidingText text(*this, section + 4);  // behind "xref"
    const std::string whereText = "the cross-reference table " + at(section);
    long long i = -1;
    long long remaining = 0;
    bool sawHeader = false;
    while (true) {
        // White space and comments between rows, however long.
        std::optional<std::string_view> view;
        std::size_t p = 0;
        while (true) {
            view = text.ensure(256);
            if (!view) return refuse(PDFPARSE_ERROR, whereText + " cannot be read");
            p = lex::skipFiller(*view, 0, view->size());
            if (p < view->size() || view->empty() || text.position() + view->size() >= length()) break;
            text.advance(p);
        }
        const std::string_view d = *view;
        if (p >= d.size()) return refuse(PDFFORMAT_ERROR, whereText + " ends without \"trailer\"");
        if (scan::startsWith(d, p, "trailer") || text.position() + p >= trailerAt) break;
        scan::Cursor cursor(d, p, d.size());
        auto a = cursor.readInt();
        auto b = a ? cursor.readInt() : std::nullopt;
        if (!b || *a < 0 || *b < 0) {
            const std::string problem = whereText + " has an unreadable line " + at(text.position() + p);
            return refuse(sawHeader ? PDFPARSE_ERROR : PDFXREFDAMAGED_ERROR, problem);
        }
        const std::size_t next = lex::skipFiller(d, cursor.pos(), d.size());
        const bool entryLine = next < d.size() && (d[next] == 'n' || d[next] == 'f') &&
                               (next + 1 >= d.size() || lex::isWhite(d[next + 1]) || lex::isDelimiter(d[next + 1]));
        if (entryLine) {
            // Rows before any subsection line: readers rebuild such tables.
            if (!sawHeader || remaining == 0)
                return refuse(PDFXREFDAMAGED_ERROR, whereText + " has a row without its subsection line " +
                                                        at(text.position() + p));
            if (i >= size) return refuse(PDFPARSE_ERROR, whereText + " lists object " + intText(i) +
                                                             ", beyond its /Size " + intText(size));
            const char kind = d[next];
            const long long position = kind == 'n' ? *a + headerOffset : *a;
            if (!fitsInt32(position) || !fitsInt32(*b))
                return refuse(PDFPARSE_ERROR, whereText + " has a row out of range " + at(text.position() + p));
            xrefEntry& entry = table_[static_cast<std::size_t>(i)];
            if (entry.kind == 'x') {
                entry = {static_cast<std::int32_t>(position), static_cast<std::int32_t>(*b), kind};
                if (kind == 'f') freed.push_back(static_cast<std::int32_t>(i));
            }
            ++i;
            --remaining;
            text.advance(next + 1);
        } else {
            if (sawHeader && remaining != 0)
                return refuse(PDFPARSE_ERROR, whereText + " has a subsection with fewer rows than it announces");
            i = *a;
            remaining = *b;
            if (i == 0 && remaining == 0) return PDF_OK;
            sawHeader = true;
            text.advance(cursor.pos());
        }
    }
    if (sawHeader && remaining == 0) return PDF_OK;
    return refuse(PDFPARSE_ERROR, whereText + " has a subsection with fewer rows than it announces");
}

// Rows fill entries still unknown; in a hybrid section also the entries the
// table of the same section marked free (`overridable`, sorted).
int rawPdf::readXrefStream(const StreamLayout& layout, const std::vector<std::int32_t>& overridable) {
    const IndirectObject& stream = *layout.object;
    const std::string whereText = "the cross-reference stream in " + where(stream);
    DecodedStream decoded;
    const PdfValue* lengthValue = stream.value.get("Length");
    if (lengthValue == nullptr) return refuse(PDFFORMAT_ERROR, whereText + " has no /Length");
    if (stream.stream->length) {
        decoded = streamData(stream);
    } else if (!lengthValue->is(PdfValue::Type::Reference) || resolve(layout.object, lengthValue)) {
        return refuse(PDFPARSE_ERROR, whereText + " has a /Length that runs past the end of the file");
    } else {
        // /Length names an object of this very section: the data ends where
        // "endstream" begins (its end of line is not data).
        auto keyword = findForward(stream.stream->dataOffset, "endstream", length());
        if (!keyword) return refuse(PDFFORMAT_ERROR, whereText + " has no \"endstream\"");
        std::uint64_t end = *keyword;
        const std::uint64_t start = stream.stream->dataOffset;
        auto before = bytesAt(end >= start + 2 ? end - 2 : start, static_cast<std::size_t>(std::min<std::uint64_t>(2, end - start)));
        if (before && !before->empty() && before->back() == '\n') {
            --end;
            before->pop_back();
        }
        if (before && !before->empty() && before->back() == '\r') --end;
        IndirectObject bounded = stream;
        bounded.stream->length = end > stream.stream->dataOffset ? end - stream.stream->dataOffset : 0;
        decoded = streamData(bounded);
    }
    if (decoded.status < 0) return refuse(decoded.status, whereText + " cannot be decoded");
    if (decoded.bytes.empty()) return PDF_OK;
    const auto dataLength = static_cast<long long>(decoded.bytes.size());
    const int wa = layout.widths[0];
    const int wb = layout.widths[1];
    const int wc = layout.widths[2];
    const long long rowLength = wa + wb + wc;
    if (rowLength > 0 && layout.index.front().second > dataLength / rowLength)
        return refuse(PDFXREFDATA_ERROR, whereText + " holds fewer rows than its first subsection needs");

    long long row = 0;
    for (const auto& [first, count] : layout.index) {
        for (long long k = 0; k < count; ++k) {
            if ((row + 1) * rowLength > dataLength) {
                ++row;
                break;
            }
            const long long number = first + k;
            if (number < 0 || number >= size)
                return refuse(PDFPARSE_ERROR, whereText + " lists object " + intText(number) + ", beyond /Size " +
                                                  intText(size));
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
                    if (!fitsInt32(field) || !fitsInt32(field3))
                        return refuse(PDFPARSE_ERROR, whereText + " has a row out of range for object " +
                                                          intText(number));
                    entry = {static_cast<std::int32_t>(field), static_cast<std::int32_t>(field3),
                             type == 0 ? 'f' : type == 1 ? 'n' : 'c'};
                }
            }
            ++row;
        }
        if (dataLength < rowLength * row)
            return refuse(PDFXREFDATA_ERROR, whereText + " holds fewer rows than its subsections need");
    }
    return PDF_OK;
}

void rawPdf::buildObjectIndex() {
    objectStarts_.clear();
    objectStarts_.reserve(table_.size());
    for (const xrefEntry& entry : table_) {
        if (entry.kind == 'n' && entry.offset >= 0 && static_cast<std::uint64_t>(entry.offset) < length()) {
            objectStarts_.push_back(static_cast<std::uint64_t>(entry.offset));
        }
    }
    std::sort(objectStarts_.begin(), objectStarts_.end());
    objectStarts_.erase(std::unique(objectStarts_.begin(), objectStarts_.end()), objectStarts_.end());
    indexed_ = true;
}

// Behind a section: "startxref", the number naming the section, "%%EOF"
// and its end of line (ISO 32000-1, 7.5.5). The end of the revision.
std::optional<std::uint64_t> rawPdf::revisionEnd(std::uint64_t section) const {
    const std::uint64_t bound = std::min(length(), nextObjectStart(section + 1) + revisionTailWindow);
    std::uint64_t from = section;
    while (auto keyword = findForward(from, "startxref", bound)) {
        auto tail = bytesAt(*keyword + 9, 128);
        if (!tail) return std::nullopt;
        scan::Cursor cursor(*tail, 0, tail->size());
        auto number = cursor.readInt();
        if (number && *number + headerOffset == static_cast<long long>(section)) {
            // "%%EOF" is a comment to the lexer: looked for as text.
            std::size_t p = cursor.pos();
            while (p < tail->size() && lex::isWhite((*tail)[p])) ++p;
            if (!scan::startsWith(*tail, p, "%%EOF")) return std::nullopt;
            p += 5;
            if (p < tail->size() && (*tail)[p] == '\r') ++p;
            if (p < tail->size() && (*tail)[p] == '\n') ++p;
            return *keyword + 9 + p;
        }
        from = *keyword + 9;
    }
    return std::nullopt;
}

}  // namespace Norvik::veloris
