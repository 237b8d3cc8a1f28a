// Objects of the document: read at the position their cross-reference entry
// names (ISO 32000-1, 7.3.10) or out of their object stream (7.5.7), parsed
// into typed values, references followed on request.

#include "pdf/document/rawPdf.h"

#include "infra/LogStream.h"
#include "pdf/syntax/ByteScan.h"
#include "pdf/syntax/NumberText.h"
#include "pdf/syntax/PdfLexer.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace Norvik::veloris {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 16;
constexpr std::size_t kCachedBlocks = 32;       // 2 MiB of the file
constexpr std::size_t kDirectRead = std::size_t{1} << 20;
constexpr std::size_t kRecentObjects = 64;
constexpr std::size_t kFirstWindow = 4096;
// No dictionary of a real document comes near this; a malformed one must
// not make the reader take in the rest of a large file.
constexpr std::size_t kLargestObject = std::size_t{64} << 20;

std::string objectAt(int number, std::uint64_t position) {
    return "object " + intText(number) + " at byte " + intText(static_cast<long long>(position));
}

}  // namespace

std::string_view ResolvedValue::text() const {
    if (value == nullptr || !holder) return {};
    return value->textIn(holder->text);
}

rawPdf::rawPdf(std::shared_ptr<const DocumentSource> source) : source_(std::move(source)) {}

void rawPdf::close() {
    source_ = std::make_shared<MemorySource>(std::span<const std::uint8_t>());
    blocks_.clear();
    recent_.clear();
    unpacked_ = {};
}

int rawPdf::refuse(int status, const std::string& what) const {
    logError("rawPdf: ", what);
    return status;
}

void rawPdf::markDamaged(const std::string& what) const {
    logError("rawPdf: ", what);
    damaged_ = true;
}

std::optional<std::string> rawPdf::bytesAt(std::uint64_t offset, std::size_t length) const {
    const std::uint64_t size = source_->size();
    if (offset >= size || length == 0) return std::string();
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
    if (length > kDirectRead) return source_->read(offset, length);
    // Small reads come from aligned blocks, so neighbouring objects (a page
    // tree walk) cost one read of the file between them.
    std::string out;
    out.reserve(length);
    std::uint64_t at = offset;
    while (out.size() < length) {
        const std::uint64_t start = at - at % kBlockSize;
        auto block = std::find_if(blocks_.begin(), blocks_.end(), [start](const Block& b) { return b.start == start; });
        if (block == blocks_.end()) {
            auto bytes = source_->read(start, kBlockSize);
            if (!bytes) return std::nullopt;
            if (blocks_.size() >= kCachedBlocks) blocks_.pop_back();
            blocks_.push_front({start, std::move(*bytes)});
            block = blocks_.begin();
        } else if (block != blocks_.begin()) {
            blocks_.splice(blocks_.begin(), blocks_, block);
            block = blocks_.begin();
        }
        const std::size_t from = static_cast<std::size_t>(at - start);
        if (from >= block->bytes.size()) break;  // the file ended
        const std::size_t take = std::min(block->bytes.size() - from, length - out.size());
        out.append(block->bytes, from, take);
        at += take;
    }
    return out;
}

std::uint64_t rawPdf::nextObjectStart(std::uint64_t p) const {
    if (!indexed_) return source_->size();
    auto it = std::lower_bound(objectStarts_.begin(), objectStarts_.end(), p);
    return it == objectStarts_.end() ? source_->size() : *it;
}

std::optional<int> rawPdf::generationOf(int number) const {
    if (number <= 0 || number >= size || static_cast<std::size_t>(number) >= table_.size()) return std::nullopt;
    const xrefEntry& entry = table_[static_cast<std::size_t>(number)];
    if (entry.kind == 'n') return entry.generation;
    if (entry.kind == 'c') return 0;  // objects in object streams have generation 0 (ISO 32000-1, 7.5.7)
    return std::nullopt;
}

void rawPdf::remember(const std::shared_ptr<const IndirectObject>& object) const {
    if (recent_.size() >= kRecentObjects) recent_.pop_back();
    recent_.push_front(object);
}

std::shared_ptr<const IndirectObject> rawPdf::object(int number) const {
    if (number < 0 || number >= size || static_cast<std::size_t>(number) >= table_.size()) return nullptr;
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if ((*it)->number == number) {
            auto found = *it;
            recent_.splice(recent_.begin(), recent_, it);
            return found;
        }
    }
    // An object whose reading needs itself (its /Length names it, or an
    // object stream that holds itself) would never finish.
    if (!loading_.insert(number).second) {
        markDamaged("object " + intText(number) + " refers to itself while it is read");
        return nullptr;
    }
    if (chainDepth_ >= maxReferenceChain) {
        loading_.erase(number);
        markDamaged("object " + intText(number) + ": references nested deeper than " + intText(maxReferenceChain));
        return nullptr;
    }
    ++chainDepth_;
    std::shared_ptr<const IndirectObject> loaded = loadObject(number);
    --chainDepth_;
    loading_.erase(number);
    if (loaded) remember(loaded);
    return loaded;
}

std::shared_ptr<const IndirectObject> rawPdf::loadObject(int number) const {
    const xrefEntry entry = table_[static_cast<std::size_t>(number)];
    if (entry.kind == 'n') return loadPlain(number, entry);
    if (entry.kind == 'c') return loadPacked(number, entry);
    return nullptr;
}

std::shared_ptr<const IndirectObject> rawPdf::loadPlain(int number, const xrefEntry& entry) const {
    if (entry.offset < 0 || static_cast<std::uint64_t>(entry.offset) >= source_->size()) return nullptr;
    const auto position = static_cast<std::uint64_t>(entry.offset);
    return readObjectAt(position, number, entry.generation, nextObjectStart(position + 1));
}

std::shared_ptr<IndirectObject> rawPdf::readObjectAt(std::uint64_t position, int expectNumber, int expectGeneration,
                                                     std::uint64_t bound) const {
    const std::uint64_t room = bound > position ? bound - position : 0;
    std::size_t want = kFirstWindow;
    while (true) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(want, room));
        auto window = bytesAt(position, take);
        if (!window) {
            logError("rawPdf: ", objectAt(expectNumber, position), " cannot be read from the file");
            return nullptr;
        }
        const std::string_view w = *window;
        const bool whole = take >= room;
        const auto grow = [&] {
            if (whole || want >= kLargestObject) return false;
            want *= 4;
            return true;
        };

        // The entry must lead to the object's own "n g obj" line; anything
        // else means the table disagrees with the file, and an update built
        // on it would not be found by every reader (readers that rebuild the
        // table see other objects than those that trust it).
        scan::Cursor header(w, 0, w.size());
        const long long number = header.readInt().value_or(-1);
        const long long generation = number >= 0 ? header.readInt().value_or(-1) : -1;
        const std::size_t keyword = lex::skipFiller(w, header.pos(), w.size());
        if (number < 0 || generation < 0 || number > maxObjects || generation > std::numeric_limits<std::int32_t>::max() ||
            !scan::startsWith(w, keyword, "obj") ||
            (expectNumber >= 0 && (number != expectNumber || generation != expectGeneration))) {
            if (keyword + 3 >= w.size() && grow()) continue;
            if (expectNumber < 0) return nullptr;  // no object where one was looked for
            markDamaged("the cross-reference entry of " + objectAt(expectNumber, position) +
                        " does not lead to its \"" + intText(expectNumber) + " " + intText(expectGeneration) +
                        " obj\" line");
            return nullptr;
        }
        auto value = parseValue(w, keyword + 3, w.size());
        // The keyword after the value ("stream" and its end of line, or
        // "endobj") must be in the window too.
        const std::size_t after = value ? lex::skipFiller(w, value->end(), w.size()) : npos;
        if (!value || after + 8 > w.size()) {
            if (grow()) continue;
            if (!value) {
                logError("rawPdf: the value of ", objectAt(static_cast<int>(number), position), " cannot be read");
                return nullptr;
            }
        }

        auto object = std::make_shared<IndirectObject>();
        object->number = static_cast<int>(number);
        object->generation = static_cast<int>(generation);
        object->position = position;
        const std::size_t begin = value->begin();
        if (value->is(PdfValue::Type::Dictionary) && scan::startsWith(w, after, "stream")) {
            // The data follows "stream" and its end of line (CR LF or LF).
            std::size_t data = after + 6;
            if (data < w.size() && w[data] == '\r') ++data;
            if (data < w.size() && w[data] == '\n') ++data;
            object->text = std::string(w.substr(begin, value->end() - begin));
            object->stream = IndirectObject::StreamExtent{position + data, std::nullopt};
        } else {
            std::size_t endobj = scan::find(w, "endobj", value->end(), w.size());
            if (endobj == scan::npos && grow()) continue;
            // Without "endobj" before the next object the value still counts,
            // as readers take it.
            object->text = endobj == scan::npos ? std::string(w.substr(begin, value->end() - begin)) + "\r\n"
                                                : std::string(w.substr(begin, endobj - begin));
            object->text += "endobj\r\n";
        }
        value->shift(-static_cast<std::ptrdiff_t>(begin));
        object->value = std::move(*value);
        if (object->stream) object->stream->length = streamLength(object);
        return object;
    }
}

// /Length of a stream (7.3.8.2), an indirect one included; none when it is
// missing, not a number or runs past the end of the file.
std::optional<std::uint64_t> rawPdf::streamLength(const std::shared_ptr<IndirectObject>& object) const {
    const PdfValue* length = object->value.get("Length");
    auto value = integerOf(object, length);
    if (!value || *value < 0) return std::nullopt;
    const std::uint64_t start = object->stream->dataOffset;
    if (start > source_->size() || static_cast<std::uint64_t>(*value) > source_->size() - start) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

std::shared_ptr<const IndirectObject> rawPdf::loadPacked(int number, const xrefEntry& entry) const {
    // The holder must be a plain object: object streams cannot be nested
    // (ISO 32000-1, 7.5.7), and a row naming itself would recurse forever.
    const int holder = entry.offset;
    if (holder <= 0 || holder >= size || table_[static_cast<std::size_t>(holder)].kind != 'n') return nullptr;
    const UnpackedStream* unpacked = unpackObjectStream(holder);
    if (unpacked == nullptr) return nullptr;
    auto text = objectFromStream(unpacked->bytes, unpacked->first, unpacked->count, number);
    if (!text) return nullptr;
    auto value = parseValue(*text, 0, text->size());
    if (!value) {
        logError("rawPdf: the value of object ", number, " in object stream ", holder, " cannot be read");
        return nullptr;
    }
    auto object = std::make_shared<IndirectObject>();
    object->number = number;
    object->position = static_cast<std::uint64_t>(table_[static_cast<std::size_t>(holder)].offset);
    object->holder = holder;
    object->text = std::move(*text);
    object->value = std::move(*value);
    return object;
}

// Lookups on the signing path (page tree walk, catalog, form) hit the same
// object stream again and again: the one decoded last is kept.
const rawPdf::UnpackedStream* rawPdf::unpackObjectStream(int holder) const {
    if (unpacked_.holder == holder) return &unpacked_;
    auto stream = object(holder);
    if (!stream || !stream->stream) return nullptr;
    const std::string where = "object stream " + intText(holder) + " at byte " +
                              intText(static_cast<long long>(stream->position));

    if (const PdfValue* type = stream->value.get("Type")) {
        auto name = resolve(stream, type);
        if (!name || name->name() != "ObjStm") return nullptr;
    }
    long long first = 0;
    long long count = 0;
    if (const PdfValue* value = stream->value.get("First")) {
        auto number = integerOf(stream, value);
        if (!number) return logError("rawPdf: ", where, " has no readable /First"), nullptr;
        first = *number;
    }
    if (const PdfValue* value = stream->value.get("N")) {
        auto number = integerOf(stream, value);
        if (!number) return logError("rawPdf: ", where, " has no readable /N"), nullptr;
        count = *number;
    }
    DecodedStream decoded = streamData(*stream);
    if (decoded.status < 0 || decoded.bytes.empty()) {
        logError("rawPdf: the data of ", where, " cannot be decoded (", decoded.status, ")");
        return nullptr;
    }
    unpacked_ = {holder, first, count, std::move(decoded.bytes)};
    return &unpacked_;
}

// The header of an object stream holds `count` pairs (object number, offset
// relative to `first`), ISO 32000-1, 7.5.7.
std::optional<std::string> rawPdf::objectFromStream(const std::string& decoded, long long first, long long count,
                                                    int number) const {
    const std::size_t size = decoded.size();
    if (first < 0 || first > static_cast<long long>(size) || count <= 0) return std::nullopt;

    struct Token {
        std::size_t pos;
        long long value;
    };
    auto nextToken = [&](std::size_t& p) -> std::optional<Token> {
        while (p < size && lex::isWhite(decoded[p])) ++p;
        if (p >= size) return std::nullopt;
        std::size_t start = p;
        while (p < size && !lex::isWhite(decoded[p])) ++p;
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

ResolvedValue rawPdf::resolve(std::shared_ptr<const IndirectObject> holder, const PdfValue* value) const {
    std::set<int> seen;
    while (value != nullptr && value->is(PdfValue::Type::Reference)) {
        const int number = value->reference()->number;
        if (!seen.insert(number).second) {
            markDamaged("the references from " + objectAt(holder ? holder->number : 0, holder ? holder->position : 0) +
                        " run in a loop through object " + intText(number));
            return {};
        }
        if (seen.size() > static_cast<std::size_t>(maxReferenceChain)) {
            markDamaged("the references from " + objectAt(holder ? holder->number : 0, holder ? holder->position : 0) +
                        " form a chain of more than " + intText(maxReferenceChain));
            return {};
        }
        // A reference to an object that does not exist stands for null.
        auto target = object(number);
        if (!target) return {};
        holder = std::move(target);
        value = &holder->value;
    }
    return {std::move(holder), value};
}

ResolvedValue rawPdf::lookup(const std::shared_ptr<const IndirectObject>& holder, const PdfValue& dictionary,
                             std::string_view key) const {
    return resolve(holder, dictionary.get(key));
}

std::optional<long long> rawPdf::integerOf(const std::shared_ptr<const IndirectObject>& holder,
                                           const PdfValue* value) const {
    ResolvedValue resolved = resolve(holder, value);
    if (!resolved || !resolved->is(PdfValue::Type::Integer)) return std::nullopt;
    return resolved->integer();
}

std::optional<std::string> rawPdf::readObjectBytes(int number) const {
    auto found = object(number);
    if (!found) return std::nullopt;
    return found->text;
}

std::unique_ptr<pdfObject> rawPdf::readObject(int number) const {
    auto bytes = readObjectBytes(number);
    if (!bytes) return nullptr;
    auto object = std::make_unique<pdfObject>(static_cast<int>(bytes->size()));
    object->append(*bytes);
    return object;
}

}  // namespace Norvik::veloris
