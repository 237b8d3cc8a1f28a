/*
 * Finds signature dictionaries by searching the raw file for "/ByteRange" in overlapping pieces of
 * 1 MiB. From each hit it walks back to the nearest "n g obj" header and parses the dictionary
 * after it. Each dictionary with an integer /ByteRange array and a /Contents string becomes a
 * SignatureField holding the entries the verification needs, plus the position of its object. The
 * end of each accepted /Contents token becomes a floor below which later hits are ignored. The
 * scan stops at the end of the file or after kMostScannedSignatures dictionaries.
 */
#include "verify/SignatureScan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "pdf/syntax/PdfLexer.h"
#include "pdf/syntax/PdfTextString.h"
#include "pdf/syntax/PdfValue.h"
#include "verify/PdfDate.h"

namespace Norvik::veloris::verify {

namespace {

constexpr std::string_view kWord = "/ByteRange";
constexpr std::size_t kPiece = 1024 * 1024;
// How far before the word its object may begin: a /Contents written first
// holds a CMS of a few kilobytes, a generous placeholder some hundred.
constexpr std::size_t kLookBack = 1024 * 1024;
// The longest object read: the largest CMS the verification reads, in hex.
constexpr std::size_t kLongestObject = 2 * 16 * 1024 * 1024 + 64 * 1024;

// The cast to unsigned char is needed because std::isdigit is undefined for negative char values
// other than EOF.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The "n g obj" that ends last before `at` in text; npos when none. The
// position is that of n.
std::size_t objectKeywordBefore(std::string_view text, std::size_t at) {
    // Each "obj" is tried from the right. Going leftwards, it needs whitespace, a generation
    // number, whitespace, an object number, and then a delimiter, whitespace or the start of the
    // text. For "12 0 obj", the hit is at 5, p moves to 4, 3, 2 and then 0, which is returned. The
    // loop ends at a hit at 0 because no number could come before it.
    for (std::size_t hit = text.rfind("obj", at); hit != std::string_view::npos && hit > 0;
         hit = text.rfind("obj", hit - 1)) {
        std::size_t p = hit;
        const auto skipWhite = [&] {
            while (p > 0 && lex::isWhite(text[p - 1])) --p;
        };
        const auto skipDigits = [&] {
            const std::size_t end = p;
            while (p > 0 && isDigit(text[p - 1])) --p;
            return p < end;
        };
        skipWhite();
        // If p is still at hit, no whitespace stands before "obj". This rejects the "obj" inside
        // "endobj" and a glued "0obj".
        if (p == hit || !skipDigits()) continue;
        const std::size_t afterNumber = p;
        skipWhite();
        if (p == afterNumber || !skipDigits()) continue;
        // This rejects an object number glued to a preceding regular character, such as "x12 0
        // obj".
        if (p > 0 && !lex::isWhite(text[p - 1]) && !lex::isDelimiter(text[p - 1])) continue;
        return p;
    }
    return std::string_view::npos;
}

// A missing value or one that is not a string gives an empty result. A string is decoded as PDF
// text into UTF-8.
std::string textOf(const PdfValue* value) {
    if (value == nullptr || !value->is(PdfValue::Type::String)) return {};
    return utf8FromPdfText(*value->string());
}

std::string nameOf(const PdfValue* value) {
    if (value == nullptr || !value->is(PdfValue::Type::Name)) return {};
    return std::string(*value->name());
}

// The dictionary of the object at `position`, read with as much of the
// file as it needs; none when it is no dictionary or does not end.
std::optional<std::pair<PdfValue, std::string>> dictionaryAt(const DocumentSource& source, std::uint64_t position) {
    // Starts with 64 KiB and grows fourfold (256 KiB, 1 MiB, 4 MiB, 16 MiB), then does one last
    // read capped at kLongestObject. The text is returned with the value because offsets in the
    // parsed value are relative to `position`.
    for (std::size_t size = 64 * 1024;; size *= 4) {
        const std::size_t want = std::min(size, kLongestObject);
        const std::optional<std::string> text = source.read(position, want);
        if (!text) return std::nullopt;
        // The text begins at the object number, so the first "obj" is the header's own keyword.
        // The dictionary is looked for after it.
        const std::size_t keyword = text->find("obj");
        if (keyword == std::string::npos) return std::nullopt;
        const std::size_t open = lex::dictionaryAt(*text, keyword + 3, text->size());
        if (open != lex::npos) {
            if (std::optional<PdfValue> value = parseValue(*text, open, text->size()))
                return std::make_pair(std::move(*value), *text);
        }
        // A read shorter than asked means the file ended, so a larger read would bring nothing
        // new.
        if (text->size() < want || want == kLongestObject) return std::nullopt;
    }
}

// Returns nothing unless the top-level dictionary has both an array /ByteRange and a string
// /Contents.
std::optional<ScannedSignature> signatureAt(const DocumentSource& source, std::uint64_t position) {
    auto read = dictionaryAt(source, position);
    if (!read) return std::nullopt;
    const PdfValue& dictionary = read->first;
    const std::string& text = read->second;
    const PdfValue* ranges = dictionary.get("ByteRange");
    const PdfValue* contents = dictionary.get("Contents");
    if (ranges == nullptr || contents == nullptr || !ranges->is(PdfValue::Type::Array) ||
        !contents->is(PdfValue::Type::String))
        return std::nullopt;
    ScannedSignature out;
    out.objectPosition = position;
    SignatureField& field = out.field;
    // The text starts at the object number, so its leading digits are that number. At most 9
    // digits are kept, so std::atoi cannot overflow an int: 999,999,999 is below 2,147,483,647.
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) ++digits;
    field.signatureObject = std::atoi(text.substr(0, std::min<std::size_t>(digits, 9)).c_str());
    std::vector<long long> numbers;
    // One non-integer entry rejects the whole dictionary, and the check after the loop also
    // rejects an empty array.
    for (const PdfValue& item : ranges->items()) {
        if (!item.is(PdfValue::Type::Integer)) return std::nullopt;
        numbers.push_back(*item.integer());
    }
    if (numbers.empty()) return std::nullopt;
    field.byteRange = std::move(numbers);
    const std::string_view bytes = *contents->string();
    field.contents.assign(bytes.begin(), bytes.end());
    field.contentsIsString = true;
    // The string token's begin offset is relative to the text read at `position`, so the sum is
    // its absolute file position. The length spans the whole token, delimiters included.
    field.contentsPosition = position + contents->begin();
    field.contentsTokenLength = contents->end() - contents->begin();
    field.type = nameOf(dictionary.get("Type"));
    field.subFilter = nameOf(dictionary.get("SubFilter"));
    field.signerName = textOf(dictionary.get("Name"));
    field.reason = textOf(dictionary.get("Reason"));
    field.location = textOf(dictionary.get("Location"));
    if (const PdfValue* date = dictionary.get("M"); date != nullptr && date->is(PdfValue::Type::String))
        field.claimedTime = pdfDate(*date->string());
    return out;
}

}  // namespace

// Each hit is resolved by reading up to kLookBack bytes before it. For a word at 3,000,000, that
// means reading from 1,951,424.
std::vector<ScannedSignature> scanSignatureDictionaries(const DocumentSource& source) {
    std::vector<ScannedSignature> found;
    std::uint64_t skipUntil = 0;  // the end of the last object read: words inside it are its own
    for (std::uint64_t at = 0; at < source.size() && found.size() < kMostScannedSignatures;
         at += kPiece - kWord.size()) {
        const std::optional<std::string> piece = source.read(at, kPiece);
        // A failed or empty read ends the scan and keeps what was found so far.
        if (!piece || piece->empty()) break;
        for (std::size_t hit = piece->find(kWord); hit != std::string::npos; hit = piece->find(kWord, hit + 1)) {
            const std::uint64_t word = at + hit;
            if (word < skipUntil) continue;
            const std::uint64_t from = word > kLookBack ? word - kLookBack : 0;
            const std::optional<std::string> before = source.read(from, static_cast<std::size_t>(word - from));
            if (!before) continue;
            const std::size_t object = objectKeywordBefore(*before, before->size());
            if (object == std::string::npos) continue;
            std::optional<ScannedSignature> signature = signatureAt(source, from + object);
            if (!signature) continue;
            // signatureAt always sets contentsPosition, so the dereference holds. std::max keeps
            // the floor from moving back when a later hit resolves to an earlier object.
            skipUntil = std::max(skipUntil, *signature->field.contentsPosition + signature->field.contentsTokenLength);
            found.push_back(std::move(*signature));
            if (found.size() >= kMostScannedSignatures) break;
        }
        // A piece shorter than kPiece was the file's last.
        if (piece->size() < kPiece) break;
    }
    return found;
}

}  // namespace Norvik::veloris::verify
