#pragma once
// Incremental update writer (ISO 32000-1, 7.5.6): collects new objects and
// new versions of existing objects behind the unchanged input file, then
// writes a cross-reference section of the input's own kind (classic table or
// cross-reference stream) with a trailer whose /Prev points back to the
// input's newest section, and fills the signature's /ByteRange.
//
// Calling order: initialize(), the objects (each new object right after its
// number was taken from nextNumber), exactly one writeXref(). The output file
// is the input bytes followed by bytes(); when the input does not end with an
// end-of-line, bytes() starts with one (offsets count it).

#include "infra/Uncopyable.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/pdfObject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik::veloris {

class rawPdf;
struct pdfDocument;

struct updateEntry {
    std::int32_t number = 0;
    std::int32_t offset = 0;  // 0 marks an unused entry
    std::int32_t generation = 0;
};

class pdfUpdate : private Uncopyable {
public:
    static constexpr std::uint32_t visibleCapacity = 10485760;
    static constexpr std::uint32_t invisibleCapacity = 30722;
    static constexpr std::size_t maxChanged = 5;
    static constexpr std::size_t maxAdded = 8;
    // Length of the /Contents string placeholder including "<" and ">".
    static constexpr std::int32_t contentsSpan = kDefaultContentsSpan;

    pdfUpdate(const rawPdf& raw, std::uint32_t capacity);

    // Appends a new version of an existing object under its own generation;
    // 0, -5 when the buffer or the table is full, -3 for an impossible
    // number or generation.
    int addChanged(std::string_view text, int number, int generation);
    int addChanged(const pdfObject& object, int number, int generation) {
        return addChanged(object.text(), number, generation);
    }
    // Appends a new object; 0, -7 when number is not nextNumber, -5 when full.
    int addNew(std::string_view text, int number);
    int addNew(const pdfObject& object, int number) { return addNew(object.text(), number); }

    // Writes the cross-reference section and trailer and fills /ByteRange
    // when byteRangePos is set. 0, or -5 when called a second time, or -12
    // when the byte range cannot be written into its placeholder.
    int writeXref();

    // Lets the buffer grow by a new version of an existing object of that
    // size: a valid file may hold objects of any size, and their copies do
    // not count against the room the new objects are given. False when the
    // buffer cannot grow that far.
    bool makeRoomForChanged(std::size_t size);

    // The update bytes written so far.
    std::string_view bytes() const { return {buffer_.data(), static_cast<std::size_t>(length)}; }

    std::uint32_t capacity;
    std::int32_t length = 0;
    std::int32_t startOffset;
    std::int32_t offset;
    std::int32_t firstNew;
    std::int32_t nextNumber;
    std::array<updateEntry, maxChanged> changed{};
    std::uint16_t changedCount = 0;
    std::vector<updateEntry> added = std::vector<updateEntry>(maxAdded + 1);  // + the cross-reference stream itself
    std::uint16_t addedCount = 0;
    // New objects an update may add; an update of validation data (/DSS)
    // adds one per certificate, OCSP answer and CRL.
    std::size_t addedLimit = maxAdded;
    // Bytes before the input's header: offsets written into the section
    // count from the header, the /ByteRange from the start of the file.
    std::int32_t base;
    std::int32_t prevXref;
    std::int32_t rootNum, rootGen;
    std::int32_t infoNum, infoGen;
    std::optional<std::string> idText;
    bool asStream;
    std::uint16_t w0, w1, w2;
    std::int32_t finalLength = 0;
    std::int32_t byteRangePos = -1;
    std::int32_t contentsPos = -1;
    std::int32_t contentsLength = contentsSpan;  // of this update's placeholder

private:
    void put(std::string_view text);
    void writeClassic();
    void writeStream();
    int fillByteRange();

    std::string buffer_;  // grows; capacity limits the objects only
    bool closed_ = false;
};

// Creates the writer of the document when there is none yet. False when
// there is no document, raw model or file data, or (status -7) when the
// writer cannot be created.
bool initialize(pdfDocument* document, bool visible);

}  // namespace Norvik::veloris
