#include "pdf/rawPdf.h"

#include "pdf/ByteScan.h"
#include "pdf/PdfLexer.h"

#include <algorithm>
#include <charconv>

namespace Norvik::veloris {

rawPdf::rawPdf(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}

std::vector<std::uint8_t> rawPdf::releaseData() {
    std::vector<std::uint8_t> out = std::move(data_);
    data_.clear();
    objectStarts_.clear();
    unpacked_ = {};
    return out;
}

std::optional<std::size_t> rawPdf::find(std::size_t from, std::string_view key, long long span) const {
    const std::size_t len = data_.size();
    if (from > len) return std::nullopt;
    std::size_t end = span > 0 ? from + std::min(static_cast<std::size_t>(span), len - from) : nextObjectStart(from);
    std::size_t hit = scan::find(text(), key, from, end);
    if (hit == scan::npos) return std::nullopt;
    return hit;
}

std::size_t rawPdf::nextObjectStart(std::size_t p) const {
    if (!indexed_) return nextObjectStartLinear(p);
    auto it = std::lower_bound(objectStarts_.begin(), objectStarts_.end(), p);
    return it == objectStarts_.end() ? data_.size() : *it;
}

std::size_t rawPdf::nextObjectStartLinear(std::size_t p) const {
    const std::size_t len = data_.size();
    std::size_t best = len;
    for (const xrefEntry& entry : table_) {
        if (entry.kind != 'n' || entry.offset < 0) continue;
        const auto start = static_cast<std::size_t>(entry.offset);
        if (start >= p && start < best) best = start;
    }
    return best;
}

std::optional<int> rawPdf::generationOf(int number) const {
    if (number <= 0 || number >= size || static_cast<std::size_t>(number) >= table_.size()) return std::nullopt;
    const xrefEntry& entry = table_[static_cast<std::size_t>(number)];
    if (entry.kind == 'n') return entry.generation;
    if (entry.kind == 'c') return 0;  // objects in object streams have generation 0 (ISO 32000-1, 7.5.7)
    return std::nullopt;
}

std::optional<std::string> rawPdf::readObjectBytes(int number) const {
    if (number < 0 || number >= size || static_cast<std::size_t>(number) >= table_.size()) return std::nullopt;
    const xrefEntry entry = table_[static_cast<std::size_t>(number)];
    const std::string_view d = text();
    const std::size_t len = d.size();

    if (entry.kind == 'n') {
        if (entry.offset < 0 || static_cast<std::size_t>(entry.offset) >= len) return std::nullopt;
        const auto start = static_cast<std::size_t>(entry.offset);
        // The entry must lead to the object's own "n g obj" line; anything
        // else means the table disagrees with the file, and an update built
        // on it would not be found by every reader (readers that rebuild the
        // table see other objects than those that trust it).
        scan::Cursor header(d, start, len);
        auto headerNumber = header.readInt();
        auto headerGeneration = headerNumber ? header.readInt() : std::nullopt;
        const std::size_t objKeyword = lex::skipFiller(d, header.pos(), len);
        if (!headerGeneration || *headerNumber != number || *headerGeneration != entry.generation ||
            !scan::startsWith(d, objKeyword, "obj")) {
            damaged_ = true;
            return std::nullopt;
        }
        // The engine reads dictionaries and arrays only; the value must begin
        // before the next object does.
        const std::size_t bound = nextObjectStart(start + 1);
        const std::size_t s = scan::findAny(d, "<[", objKeyword, bound);
        if (s == scan::npos) return std::nullopt;
        // A string may hold the word "endobj": then it is looked for behind
        // the value, so the copy is not cut short. Only objects with a
        // string are lexed (loading stays a plain byte search).
        auto e = find(s, "endobj", 0);
        if (e && scan::find(d, "(", s, *e) != scan::npos) {
            if (auto value = lex::nextValue(d, s, bound)) e = find(value->end, "endobj", 0);
        }
        if (e) {
            std::string out(d.substr(s, *e - s));
            out += "endobj\r\n";
            return out;
        }
        // No "endobj" before the next object: an object stream is still
        // usable through its /Length.
        auto keyword = find(s, "stream", 0);
        if (!keyword) return std::nullopt;
        const std::size_t dataStart = *keyword + 8;
        std::size_t type = scan::find(d, "/Type", s, dataStart);
        if (type != scan::npos) {
            std::size_t slash = scan::find(d, "/", type + 5, dataStart);
            if (slash == scan::npos || !scan::startsWith(d, slash + 1, "ObjStm")) return std::nullopt;
        }
        std::size_t lengthKey = scan::find(d, "/Length", s, dataStart);
        if (lengthKey == scan::npos) return std::nullopt;
        auto streamLength = scan::readAfterSkipToDigit(d, lengthKey, dataStart);
        if (!streamLength || dataStart > len || *streamLength > static_cast<long long>(len - dataStart)) {
            return std::nullopt;
        }
        std::string out(d.substr(s, dataStart + static_cast<std::size_t>(*streamLength) - s));
        out += "\r\nendstream\r\nendobj\r\n";
        return out;
    }

    if (entry.kind == 'c') {
        // The holder must be a plain object: object streams cannot be nested
        // (ISO 32000-1, 7.5.7), and a row naming itself would recurse forever.
        const int holder = entry.offset;
        if (holder <= 0 || holder >= size || table_[static_cast<std::size_t>(holder)].kind != 'n') return std::nullopt;
        const UnpackedStream* unpacked = unpackObjectStream(holder);
        if (unpacked == nullptr) return std::nullopt;
        return objectFromStream(unpacked->bytes, unpacked->first, unpacked->count, number);
    }
    return std::nullopt;
}

// Lookups on the signing path (page tree walk, catalog, form) hit the same
// object stream again and again: the one decoded last is kept.
const rawPdf::UnpackedStream* rawPdf::unpackObjectStream(int holder) const {
    if (unpacked_.holder == holder) return &unpacked_;
    auto stream = readObjectBytes(holder);
    if (!stream) return nullptr;
    const std::string_view st = *stream;
    const std::size_t keyword = scan::find(st, "stream", 0, st.size());
    if (keyword == scan::npos) return nullptr;
    const std::size_t limit = std::min(keyword + 8, st.size());
    long long first = 0;
    long long count = 0;
    if (std::size_t key = scan::find(st, "/First", 0, limit); key != scan::npos) {
        auto value = scan::readAfterSkipToDigit(st, key, limit);
        if (!value) return nullptr;
        first = *value;
    }
    if (std::size_t key = scan::find(st, "/N", 0, limit); key != scan::npos) {
        auto value = scan::readAfterSkipToDigit(st, key, limit);
        if (!value) return nullptr;
        count = *value;
    }
    DecodedStream decoded = streamData(st, st.size());
    if (decoded.status < 0 || decoded.bytes.empty()) return nullptr;
    unpacked_ = {holder, first, count, std::move(decoded.bytes)};
    return &unpacked_;
}

// The header of an object stream holds `count` pairs (object number, offset
// relative to `first`), ISO 32000-1, 7.5.7.
std::optional<std::string> rawPdf::objectFromStream(const std::string& decoded, long long first,
                                                    long long count, int number) const {
    const std::size_t size = decoded.size();
    if (first < 0 || first > static_cast<long long>(size) || count <= 0) return std::nullopt;

    struct Token {
        std::size_t pos;
        long long value;
    };
    auto isSeparator = [](char c) { return lex::isWhite(c); };
    auto nextToken = [&](std::size_t& p) -> std::optional<Token> {
        while (p < size && isSeparator(decoded[p])) ++p;
        if (p >= size) return std::nullopt;
        std::size_t start = p;
        while (p < size && !isSeparator(decoded[p])) ++p;
        long long value = 0;
        auto [ptr, ec] = std::from_chars(decoded.data() + start, decoded.data() + p, value);
        if (ec != std::errc()) return Token{start, -1};
        return Token{start, value};
    };

    std::size_t p = 0;
    for (long long pair = 0; pair < count; ++pair) {
        auto num = nextToken(p);
        auto off = num ? nextToken(p) : std::nullopt;
        if (!off || num->value < 0 || off->value < 0) return std::nullopt;
        if (num->value != number) continue;
        long long endOffset = static_cast<long long>(size) - first;
        std::size_t look = p;
        auto nextNum = nextToken(look);
        auto nextOff = nextNum ? nextToken(look) : std::nullopt;
        if (nextOff && nextOff->pos < static_cast<std::size_t>(first) && nextOff->value >= 0) {
            endOffset = nextOff->value;
        }
        // Offsets are checked against the room behind /First before they
        // are added to it: a huge value must not overflow the sum.
        if (endOffset > static_cast<long long>(size) - first || off->value >= endOffset) return std::nullopt;
        const long long begin = first + off->value;
        const long long end = first + endOffset;
        std::string out = decoded.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        out += "\r\nendobj\r\n";
        return out;
    }
    return std::nullopt;
}

std::unique_ptr<pdfObject> rawPdf::readObject(int number) const {
    auto bytes = readObjectBytes(number);
    if (!bytes) return nullptr;
    auto object = std::make_unique<pdfObject>(static_cast<int>(bytes->size()));
    object->append(*bytes);
    return object;
}

}  // namespace Norvik::veloris
