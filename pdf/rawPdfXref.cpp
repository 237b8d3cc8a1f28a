// Reading the cross-reference data: startxref, the /Prev chain of trailers,
// classic tables (ISO 32000-1, 7.5.4) and cross-reference streams (7.5.8).

#include "infra/LogStream.h"
#include "pdf/ByteScan.h"
#include "pdf/PdfStatus.h"
#include "pdf/rawPdf.h"

#include <algorithm>
#include <limits>
#include <new>
#include <set>
#include <tuple>
#include <utility>

namespace Norvik::veloris {

namespace {

constexpr long long int32Max = std::numeric_limits<std::int32_t>::max();

bool fitsInt32(long long v) { return v >= 0 && v <= int32Max; }

// Big-endian field of a cross-reference stream row (at most 4 bytes).
long long rowField(const std::string& data, std::size_t at, int width) {
    long long value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// "n g R" behind the key at `key` (npos: no key): object number (skipping
// to its first digit 1 to 9) and generation, both within 32 bits.
std::optional<std::pair<std::int32_t, std::int32_t>> referenceAfter(std::string_view d, std::size_t key,
                                                                    std::size_t limit) {
    if (key == scan::npos) return std::nullopt;
    scan::Cursor cursor(d, key, limit);
    if (!cursor.skipToNonZeroDigit()) return std::nullopt;
    auto num = cursor.readInt();
    auto gen = num ? cursor.readInt() : std::nullopt;
    if (!num || !gen || !fitsInt32(*num) || !fitsInt32(*gen)) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(*num), static_cast<std::int32_t>(*gen)};
}

}  // namespace

int rawPdf::parse() {
    const std::string_view d = text();
    const std::size_t len = d.size();
    // The last "startxref" of the file's final 100 bytes: an earlier one in
    // that window belongs to an older revision (ISO 32000-1, 7.5.5).
    const std::size_t from = len > 100 ? len - 100 : 0;
    std::size_t keyword = scan::find(d, "startxref", from, len);
    for (std::size_t later = keyword; later != scan::npos; later = scan::find(d, "startxref", later + 1, len)) {
        keyword = later;
    }
    if (keyword == scan::npos) {
        logDebug("rawPdf: PDFFORMAT_ERROR");
        return PDFFORMAT_ERROR;
    }
    logDebug("rawPdf: found first xref table");
    auto first = scan::readAfterSkipToDigit(d, keyword, len);
    if (!first || *first >= static_cast<long long>(len)) {
        logDebug("rawPdf: PDFPARSE_ERROR");
        return PDFPARSE_ERROR;
    }
    logDebug("rawPdf: found first xref table offset");
    startxref = static_cast<std::int32_t>(*first);

    bool streamKind = false;
    long long offset = startxref;
    std::set<long long> visited;  // a /Prev chain that loops would never end
    int result = PDF_OK;
    long long prev = 0;
    do {
        if (offset < 0 || offset >= static_cast<long long>(len) || !visited.insert(offset).second) {
            logError("rawPdf: reading trailer at: ", offset, " failed");
            return PDFPARSE_ERROR;
        }
        const std::size_t section = static_cast<std::size_t>(offset);
        if (!scan::startsWith(d, section, "xref")) streamKind = true;
        const std::size_t trailerText = find(section, "trailer", 0).value_or(section);
        logDebug("rawPdf: reading trailer at: ", offset);
        prev = readTrailer(trailerText, streamKind);
        if (prev < 0) {
            logError("rawPdf: reading trailer at: ", offset, " failed");
            return static_cast<int>(prev);
        }
        logDebug("rawPdf: reading xref table at: ", offset);
        result = isXrefStream ? readXrefStream(xrefStreamDict) : readXrefTable(section);
        offset = prev;
    } while (prev != 0 && result == PDF_OK);

    if (result != PDF_OK) return result;
    buildObjectIndex();
    logDebug("rawPdf: parsing xref table complete");
    return PDF_OK;
}

// Returns the /Prev offset of the trailer (0 when absent) or a negative status.
int rawPdf::readTrailer(std::size_t textPos, bool streamKind) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const std::size_t end = scan::startsWith(d, textPos, "trailer") ? scan::find(d, ">>", textPos, len)
                                                                    : scan::find(d, "stream", textPos, len);
    // Keys count only inside the trailer dictionary and before the next object.
    const std::size_t limit = end == scan::npos ? textPos : std::min(end, nextObjectStart(textPos));
    auto has = [&](std::string_view key) { return scan::find(d, key, textPos, limit); };

    std::size_t key = has("/Size");
    if (key != scan::npos && size == -1) {
        scan::Cursor cursor(d, key + 1, limit);
        cursor.skipNonSpace();
        auto value = cursor.readInt();
        if (!value || *value < 1 || *value > maxObjects) return PDFPARSE_ERROR;
        size = entries = static_cast<std::int32_t>(*value);
        try {
            table_.assign(static_cast<std::size_t>(size), xrefEntry{});
        } catch (const std::bad_alloc&) {
            return PDFMEMORY_ERROR;
        }
        if (has("/Encrypt") != scan::npos) encrypted = true;
        if (auto info = referenceAfter(d, has("/Info"), limit)) std::tie(infoNum, infoGen) = *info;
        if ((key = has("/ID")) != scan::npos) {
            std::size_t close = scan::find(d, "]", key, limit);
            if (close != scan::npos) idText = std::string(d.substr(key, close + 1 - key));
        }
        newestIsStream = streamKind;
    } else if (size == -1) {
        return PDFPARSE_ERROR;
    }

    if (streamKind) {
        std::size_t type = has("/Type");
        if (type == scan::npos || scan::find(d, "/XRef", type, limit) == scan::npos) return PDFXREFSTREAM_ERROR;
        isXrefStream = true;
        std::size_t w = has("/W");
        std::size_t open = w == scan::npos ? scan::npos : scan::find(d, "[", w, limit);
        if (open == scan::npos) return PDFXREFSTREAM_ERROR;
        scan::Cursor widths(d, open + 1, limit);
        auto a = widths.readInt();
        auto b = a ? widths.readInt() : std::nullopt;
        auto c = b ? widths.readInt() : std::nullopt;
        if (!c) return PDFXREFSTREAM_ERROR;
        // Fields wider than 4 bytes do not fit the table's 32-bit values.
        for (long long width : {*a, *b, *c}) {
            if (width < 0 || width > 4) return PDFPARSE_ERROR;
        }
        w0 = static_cast<std::int16_t>(*a);
        w1 = static_cast<std::int16_t>(*b);
        w2 = static_cast<std::int16_t>(*c);
        xrefStreamDict = textPos;
        if ((key = has("/Index")) != scan::npos) {
            std::size_t bracket = scan::find(d, "[", key, limit);
            if (bracket == scan::npos) return PDFXREFINDEX_ERROR;
            indexText = bracket + 1;
        } else {
            if ((key = has("/Size")) == scan::npos) return PDFXREFSTREAM_ERROR;
            auto rows = scan::readAfterSkipToDigit(d, key, limit);
            if (!rows) return PDFXREFSTREAM_ERROR;
            if (*rows > maxObjects) return PDFPARSE_ERROR;
            entries = static_cast<std::int32_t>(*rows);
            indexText = npos;
        }
        if ((key = has("/Length")) != scan::npos && !scan::readAfterSkipToDigit(d, key, limit)) {
            return PDFXREFSTREAM_ERROR;
        }
    }

    long long prevOffset = 0;
    if ((key = has("/Prev")) != scan::npos) {
        prevOffset = scan::readAfterSkipToDigit(d, key, limit).value_or(0);
        if (prevOffset >= static_cast<long long>(len)) return PDFPARSE_ERROR;
    }
    if (rootNum == -1) {
        if (auto root = referenceAfter(d, has("/Root"), limit)) std::tie(rootNum, rootGen) = *root;
    }
    if (size == -1 || rootNum == -1) return PDFPARSE_ERROR;
    return static_cast<int>(prevOffset);
}

int rawPdf::readXrefTable(std::size_t section) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const std::size_t x = scan::find(d, "x", section, len);
    if (x == scan::npos || !scan::startsWith(d, x, "xref")) return PDFFORMAT_ERROR;
    std::size_t p = scan::findAny(d, "0123456789", x, len);
    if (p == scan::npos) return PDFPARSE_ERROR;

    long long i = -1;
    long long n = -1;
    bool ok = false;
    while (true) {
        scan::Cursor cursor(d, p, len);
        auto a = cursor.readInt();
        auto b = a ? cursor.readInt() : std::nullopt;
        auto kind = b ? cursor.readChar() : std::nullopt;
        const int fields = !a ? 0 : !b ? 1 : !kind ? 2 : 3;
        const bool entryLine = kind && (*kind == 'n' || *kind == 'f');

        if (entryLine || fields < 2 || n >= 1) {
            if (fields == 3 && i >= 0) {
                if (i >= size) return PDFPARSE_ERROR;
                if (!fitsInt32(*a) || !fitsInt32(*b)) return PDFPARSE_ERROR;
                xrefEntry& entry = table_[static_cast<std::size_t>(i)];
                if (entry.kind == 'x') {
                    entry = {static_cast<std::int32_t>(*a), static_cast<std::int32_t>(*b), *kind};
                }
                ++i;
                --n;
                p += 20;  // fixed entry layout: 10 digits, blank, 5 digits, blank, kind, 2-byte EOL
            } else {
                ok = false;
            }
        } else {
            i = *a;
            n = *b;
            if (i == 0 && n == 0) return PDF_OK;
            std::size_t q = scan::findAny(d, "\r\n", p, len);
            if (q == scan::npos) return PDFFORMAT_ERROR;
            q = scan::findAny(d, "0123456789t", q, len);
            if (q == scan::npos || q + 17 >= len) return PDFFORMAT_ERROR;
            if (d[q + 17] != 'n' && d[q + 17] != 'f') {
                q = scan::findAny(d, "\r\n", q, len);
                if (q == scan::npos) return PDFFORMAT_ERROR;
                q = scan::findAny(d, "0123456789t", q, len);
                if (q == scan::npos) return PDFFORMAT_ERROR;
            }
            p = q;
            ok = true;
        }
        std::size_t k = 0;
        while (p + k < len && (d[p + k] == '\r' || d[p + k] == '\n')) ++k;
        if (k > 3) logDebug("rawPDF: prefix > 3");
        if (fields < 2 || scan::startsWith(d, p + k, "trailer") || i >= size || !ok) break;
    }
    return (n == 0 && ok) ? PDF_OK : PDFPARSE_ERROR;
}

int rawPdf::readXrefStream(std::size_t dict) {
    const std::string_view d = text();
    const std::size_t len = d.size();
    const std::size_t endstream = scan::find(d, "endstream", dict, len);
    const std::size_t span = (endstream == scan::npos ? len : endstream) - dict;
    DecodedStream decoded = streamData(d.substr(dict), span);
    if (decoded.status < 0) return decoded.status;
    if (decoded.bytes.empty()) return PDF_OK;
    const auto dataLength = static_cast<long long>(decoded.bytes.size());

    // Subsections: pairs of (first object number, count) from /Index, or
    // one subsection (0, /Size).
    std::optional<scan::Cursor> index;
    if (indexText != npos) {
        std::size_t close = scan::find(d, "]", indexText, len);
        if (close == scan::npos) return PDFXREFINDEX_ERROR;
        std::size_t start = scan::findAny(d, "0123456789", indexText, close);
        index.emplace(d, start == scan::npos ? close : start, close);
    }
    auto nextPair = [&index](long long& first, long long& count) -> int {
        index->skipSpace();
        if (index->atEnd()) return 0;
        auto a = index->readInt();
        auto b = a ? index->readInt() : std::nullopt;
        if (!b || *a < 0 || *b < 0) return -1;
        first = *a;
        count = *b;
        return 1;
    };

    long long first = 0;
    long long count = entries;
    if (index && nextPair(first, count) != 1) return PDFXREFINDEX_ERROR;

    const long long rowLength = w0 + w1 + w2;
    if (rowLength > 0 && count > dataLength / rowLength) return PDFXREFDATA_ERROR;

    long long row = 0;
    while (true) {
        for (long long k = 0; k < count; ++k) {
            if ((row + 1) * rowLength > dataLength) {
                ++row;
                break;
            }
            const long long number = first + k;
            if (number < 0 || number >= size) return PDFPARSE_ERROR;
            xrefEntry& entry = table_[static_cast<std::size_t>(number)];
            if (entry.kind == 'x') {
                std::size_t at = static_cast<std::size_t>(row * rowLength);
                const long long type = w0 == 0 ? 1 : rowField(decoded.bytes, at, w0);
                const long long field2 = rowField(decoded.bytes, at + static_cast<std::size_t>(w0), w1);
                const long long field3 = rowField(decoded.bytes, at + static_cast<std::size_t>(w0 + w1), w2);
                if (type >= 0 && type <= 2) {
                    if (!fitsInt32(field2) || !fitsInt32(field3)) return PDFPARSE_ERROR;
                    entry = {static_cast<std::int32_t>(field2), static_cast<std::int32_t>(field3),
                             type == 0 ? 'f' : type == 1 ? 'n' : 'c'};
                }
            }
            ++row;
        }
        if (dataLength < rowLength * row) return PDFXREFDATA_ERROR;
        if (!index) return PDF_OK;
        int more = nextPair(first, count);
        if (more == 0) return PDF_OK;
        if (more < 0) return PDFXREFINDEX_ERROR;
    }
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
