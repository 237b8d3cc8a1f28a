/*
 * Collects the bytes appended behind the input file as one incremental update. addNew writes
 * objects numbered from the input's /Size upward, and addChanged writes new versions of existing
 * objects; each records the file offset where its text starts. writeXref closes the update and
 * writes either a classic table or a cross-reference stream, matching the input's newest section.
 * It then fills the /ByteRange placeholder, once the file length is final. offset tracks the
 * absolute file position while length counts update bytes only; capacity bounds length and
 * makeRoomForChanged grows it. initialize creates the update once per document.
 */
#include "pdf/update/pdfUpdate.h"

#include "pdf/PdfStatus.h"
#include "pdf/document/rawPdf.h"
#include "pdf/pdfDocument.h"
#include "pdf/syntax/NumberText.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace Norvik::veloris {

namespace {

constexpr long long maxGeneration = 65535;  // ISO 32000-1, 7.3.10

// Bytes needed to hold value big-endian (0 for the value 0).
std::uint16_t bytesFor(long long value) {
    // 300 needs 2 bytes: the loop shifts twice before reaching 0.
    std::uint16_t n = 0;
    while (value > 0) {
        ++n;
        value >>= 8;
    }
    return n;
}

void putBigEndian(std::string& out, long long value, int width) {
    // Writes the low width bytes of value, most significant first. A width of 0 writes nothing.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

pdfUpdate::pdfUpdate(const rawPdf& raw, std::uint32_t capacity_)
    : capacity(capacity_),
      startOffset(static_cast<std::int32_t>(raw.length())),
      offset(static_cast<std::int32_t>(raw.length())),
      firstNew(raw.size),
      nextNumber(raw.size),
      base(raw.headerOffset),
      prevXref(static_cast<std::int32_t>(raw.startxref)),
      rootNum(raw.rootNum),
      rootGen(raw.rootGen),
      infoNum(raw.infoNum),
      infoGen(raw.infoGen),
      idText(raw.idText),
      asStream(raw.newestIsStream),
      w0(static_cast<std::uint16_t>(std::max<int>(raw.w0, 0))),
      w1(static_cast<std::uint16_t>(std::max<int>(raw.w1, 0))),
      w2(static_cast<std::uint16_t>(std::max<int>(raw.w2, 0))) {
    // The reserve is capped at 1 MiB plus slack, so a large capacity does not allocate up front.
    buffer_.reserve(std::min<std::size_t>(capacity, 1u << 20) + 4096);
    // The first object must start a line of its own, not continue the
    // "%%EOF" line: a file that does not end with an end-of-line gets one.
    const std::optional<std::string> last = raw.length() > 0 ? raw.bytesAt(raw.length() - 1, 1) : std::nullopt;
    // For example, a file ending in "%%EOF" gets CR LF before the first object.
    if (last && !last->empty() && last->back() != '\n' && last->back() != '\r') put("\r\n");
}

void pdfUpdate::put(std::string_view text) {
    buffer_.append(text);
    // length and offset advance together. They differ only by the input length fixed at
    // construction.
    length += static_cast<std::int32_t>(text.size());
    offset += static_cast<std::int32_t>(text.size());
}

int pdfUpdate::addChanged(std::string_view text, int number, int generation) {
    if (closed_ || changedCount >= maxChanged) return PDFUPDATEFULL_ERROR;
    // Room is capacity minus the bytes written so far. A text exactly that size is refused as
    // well.
    if (text.size() >= capacity - static_cast<std::uint32_t>(length)) return PDFUPDATEFULL_ERROR;
    // Out-of-range values would break the fixed-width entry of the section.
    if (number <= 0 || generation < 0 || generation > maxGeneration) return PDFPARSE_ERROR;
    // The recorded offset is taken before the text is written, so it points at the object's "n g
    // obj" line.
    changed[changedCount++] = {number, offset, generation};
    put(text);
    return PDF_OK;
}

bool pdfUpdate::makeRoomForChanged(std::size_t size) {
    // One byte more than the text, so the strict check in addChanged (size below the remaining
    // room) passes for exactly this text.
    const std::size_t room = size + 1;
    if (room > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - capacity) return false;
    capacity += static_cast<std::uint32_t>(room);
    return true;
}

int pdfUpdate::addNew(std::string_view text, int number) {
    // Numbers must be consecutive, so added[i] is object firstNew + i. The single new-object
    // subsection depends on this.
    if (number != nextNumber) return PDFOBJNUM_ERROR;
    if (closed_ || addedCount >= addedLimit || addedCount == UINT16_MAX - 1) return PDFUPDATEFULL_ERROR;
    if (text.size() >= capacity - static_cast<std::uint32_t>(length)) return PDFUPDATEFULL_ERROR;
    // Resizing to two beyond the count leaves a spare slot, which writeStream fills with the
    // stream's own entry.
    if (added.size() < static_cast<std::size_t>(addedCount) + 2) added.resize(addedCount + 2);
    added[addedCount++] = {number, offset, 0};
    put(text);
    ++nextNumber;
    return PDF_OK;
}

int pdfUpdate::writeXref() {
    if (closed_) return PDFUPDATEFULL_ERROR;
    closed_ = true;
    // With no objects, no section is written and /ByteRange is left unfilled.
    if (addedCount == 0 && changedCount == 0) return PDF_OK;  // nothing was added
    if (asStream) {
        writeStream();
    } else {
        writeClassic();
    }
    finalLength = length;
    return byteRangePos > 0 ? fillByteRange() : PDF_OK;
}

void pdfUpdate::writeClassic() {
    const std::int32_t xrefStart = offset;
    std::string out = "xref\r\n";
    // Each changed object is a subsection of its own (ISO 32000-1, 7.5.4).
    for (std::size_t i = 0; i < changedCount; ++i) {
        // Each changed object gets its own single-entry subsection, since the numbers need not be
        // consecutive. Object 7 at offset 1234 (base 0) gives "7 1" and then "0000001234 00000 n".
        out += intText(changed[i].number) + " 1\r\n";
        out += paddedText(changed[i].offset - base, 10, '0') + " " + paddedText(changed[i].generation, 5, '0') +
               " n\r\n";
    }
    if (nextNumber > firstNew) {
        // For example, firstNew 40 and nextNumber 45 give "40 5" followed by five entries.
        out += intText(firstNew) + " " + intText(nextNumber - firstNew) + "\r\n";
        for (std::size_t i = 0; i < addedCount; ++i) {
            out += paddedText(added[i].offset - base, 10, '0') + " 00000 n\r\n";
        }
    }
    out += "trailer\r\n<</Size " + intText(nextNumber) + "/Root " + intText(rootNum) + " " + intText(rootGen) +
           " R/Prev " + intText(prevXref);
    if (infoNum != -1) out += "/Info " + intText(infoNum) + " " + intText(infoGen) + " R";
    if (idText) out += *idText;
    out += ">>\r\nstartxref\r\n" + intText(xrefStart - base) + "\r\n%%EOF\r\n";
    put(out);
}

void pdfUpdate::writeStream() {
    const std::int32_t xrefNumber = nextNumber;
    const std::int32_t xrefStart = offset;
    added[addedCount++] = {xrefNumber, xrefStart, 0};

    // Widths must hold the largest offset and generation written; the
    // input's widths may be too narrow for an update behind a small file.
    w1 = std::max(w1, bytesFor(xrefStart - base));
    std::int32_t highestGeneration = 0;
    for (std::size_t i = 0; i < changedCount; ++i) highestGeneration = std::max(highestGeneration, changed[i].generation);
    w2 = std::max(w2, bytesFor(highestGeneration));

    auto row = [this](std::string& data, const updateEntry& entry) {
        // Every row has type 1: an object in use at a byte offset.
        putBigEndian(data, 1, w0);
        putBigEndian(data, entry.offset - base, w1);
        putBigEndian(data, entry.generation, w2);
    };
    // /Index must be sorted by object number (ISO 32000-1, 7.5.8.2); changed
    // objects all lie below firstNew.
    std::vector<updateEntry> sortedChanged(changed.begin(), changed.begin() + changedCount);
    std::stable_sort(sortedChanged.begin(), sortedChanged.end(),
                     [](const updateEntry& a, const updateEntry& b) { return a.number < b.number; });
    std::string index;
    std::string data;
    for (const updateEntry& entry : sortedChanged) {
        index += intText(entry.number) + " 1 ";
        row(data, entry);
    }
    // The new-object range counts the added objects plus the stream itself, hence the + 1.
    index += intText(firstNew) + " " + intText(xrefNumber - firstNew + 1) + " ";
    for (std::size_t i = 0; i < addedCount; ++i) row(data, added[i]);

    std::string out = intText(xrefNumber) + " 0 obj\r\n<<";
    out += "/Type/XRef/W[" + intText(w0) + " " + intText(w1) + " " + intText(w2) + "]/Index[" + index +
           "]/Length " + intText(static_cast<long long>(data.size()));
    // The stream object's number is included, so /Size is one past it.
    out += "/Size " + intText(xrefNumber + 1) + "/Root " + intText(rootNum) + " " + intText(rootGen) + " R/Prev " +
           intText(prevXref);
    if (infoNum != -1) out += "/Info " + intText(infoNum) + " " + intText(infoGen) + " R";
    if (idText) out += *idText;
    out += ">>stream\r\n";
    out += data;
    out += "\r\nendstream\r\nendobj\r\nstartxref\r\n" + intText(xrefStart - base) + "\r\n%%EOF\r\n";
    put(out);
    ++nextNumber;
}

// Fills "0 0000000000 0000000000 0000000" with the two ranges around the
// /Contents string: [0, contentsPos) and [contentsPos + contentsLength, end of file).
int pdfUpdate::fillByteRange() {
    // rest is the length after the string. With startOffset 10000, finalLength 30000, contentsPos
    // 12000 and contentsLength 16386, rest is 40000 - 28386 = 11614.
    const long long rest = static_cast<long long>(startOffset) + finalLength - contentsPos - contentsLength;
    if (contentsPos <= 0 || rest < 0) return PDFOFFSET_ERROR;
    // The fields are right-aligned with space padding: 0, contentsPos, the offset just after '>',
    // and the rest, together the 31 characters of the placeholder.
    std::string range = "0 " + paddedText(contentsPos, 10, ' ') + " " +
                        paddedText(static_cast<long long>(contentsPos) + contentsLength, 10, ' ') + " " +
                        paddedText(rest, 7, ' ');
    const long long at = static_cast<long long>(byteRangePos) - startOffset;
    // A value too wide for its field changes the size, and it is refused instead of shifting the
    // file.
    if (range.size() != 31 || at < 0 || at + 31 > length) return PDFOFFSET_ERROR;
    buffer_.replace(static_cast<std::size_t>(at), range.size(), range);
    return PDF_OK;
}

bool initialize(pdfDocument* document, bool visible) {
    if (document == nullptr || !document->raw || !document->raw->hasData()) return false;
    // An existing update is kept, so a repeated call reuses the same buffer and capacity.
    if (!document->upd) {
        try {
            document->upd = std::make_unique<pdfUpdate>(
                *document->raw, visible ? pdfUpdate::visibleCapacity : pdfUpdate::invisibleCapacity);
        } catch (const std::bad_alloc&) {
            // Allocation failure is reported through the document status as well as the false
            // result.
            document->status = PDFOBJNUM_ERROR;
            return false;
        }
    }
    return true;
}

}  // namespace Norvik::veloris
