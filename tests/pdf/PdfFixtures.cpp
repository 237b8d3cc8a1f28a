/*
 * Builds small PDF files as strings for the tests and offers helpers to inspect them and to run
 * qpdf on them. classicPdf writes a header, the objects and a classic cross-reference table. Each
 * offset in that table is the length of the growing string just before an object is appended.
 * appendClassicUpdate, and streamXrefPdf given a base, add a section behind an existing file and
 * link it through /Prev, which startxrefOf reads. streamXrefPdf lists objects in a binary
 * cross-reference stream, with options for an object stream, a predictor, compression through
 * deflate and indirect lengths; hybridPdf pairs a classic table with a stream named by /XRefStm.
 * Recorded offsets stay right because nothing is inserted before them, apart from one same-width
 * rewrite in place.
 */
#include "tests/pdf/PdfFixtures.h"

#include "tests/support/TestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace veloris::test::pdf {

namespace {

// Left-pads the decimal form with zeros up to width, e.g. 123 at width 10 gives "0000000123"; a
// value with more digits than width comes back whole, not cut.
std::string padded(long long value, int width) {
    std::string digits = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max<int>(0, width - static_cast<int>(digits.size()))), '0') +
           digits;
}

// Wraps a body as "n g obj\n...\nendobj\n"; callers record the string length just before appending
// it, so that length is the offset of the header's first digit.
std::string objectText(const FixtureObject& object) {
    return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" + object.body +
           "\nendobj\n";
}

}  // namespace

// One table row exists per number below size, filled from objects. A number at or above size, or a
// negative one, makes rows.at throw std::out_of_range. If a number appears twice, both bodies are
// written but the row keeps the later offset. trailerKeys are pasted right after the /Size value,
// so they must begin with a delimiter such as "/".
std::string classicPdf(const std::vector<FixtureObject>& objects, int size, const std::string& trailerKeys) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Offset -1 marks a number that no object claimed; it becomes a free row below.
    std::vector<std::pair<long long, int>> rows(static_cast<std::size_t>(size), {-1, 0});
    for (const FixtureObject& object : objects) {
        rows.at(static_cast<std::size_t>(object.number)) = {static_cast<long long>(out.size()), object.generation};
        out += objectText(object);
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    for (int i = 0; i < size; ++i) {
        const auto& [offset, generation] = rows[static_cast<std::size_t>(i)];
        if (offset < 0) {
            // Every row is 20 bytes including the space before the line feed; object 0 is the
            // free-list head with generation 65535, and other free numbers get 00000.
            out += "0000000000 " + std::string(i == 0 ? "65535" : "00000") + " f \n";
        } else {
            out += padded(offset, 10) + " " + padded(generation, 5) + " n \n";
        }
    }
    // /Size is written as given, not counted from objects; startxref points at the "xref" keyword
    // whose position was taken before the table.
    out += "trailer\n<</Size " + std::to_string(size) + trailerKeys + ">>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

// The base is copied unchanged and new bytes go after it, so offsets inside the base stay valid.
// Each object gets its own one-entry subsection "n 1" in the order given, so numbers need not be
// sorted or contiguous. startxrefOf throws if base has no startxref.
std::string appendClassicUpdate(const std::string& base, const std::vector<FixtureObject>& objects, int size,
                                const std::string& trailerKeys) {
    const long long prev = startxrefOf(base);
    std::string out = base;
    std::vector<std::pair<int, long long>> rows;
    for (const FixtureObject& object : objects) {
        rows.emplace_back(object.number, static_cast<long long>(out.size()));
        out += objectText(object);
    }
    const std::size_t xref = out.size();
    out += "xref\n";
    // rows and objects share indices, so objects[i].generation belongs to rows[i].
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += std::to_string(rows[i].first) + " 1\n" + padded(rows[i].second, 10) + " " +
               padded(objects[i].generation, 5) + " n \n";
    }
    out += "trailer\n<</Size " + std::to_string(size) + trailerKeys + "/Prev " + std::to_string(prev) +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The /Length of object 7 is computed from the content text, so editing the text keeps the length
// right; all three pages share content 7.
std::string sampleDocument() {
    const std::string content = "BT /F1 12 Tf 72 720 Td (Hi) Tj ET";
    return classicPdf(
        {
            {1, "<</Type/Catalog/Pages 2 0 R>>"},
            {2, "<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3/MediaBox[0 0 595 842]>>"},
            {3, "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R>>"},
            {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Contents 7 0 R>>"},
            {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
            {6, "<</Type/Page/Parent 2 0 R/Annots[8 0 R]/Contents 7 0 R>>"},
            {7, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
            {8, "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(x)>>"},
            {9, "<</Producer(fixture)>>"},
        },
        10, "/Root 1 0 R/Info 9 0 R/ID[<0123456789abcdef0123456789abcdef><00112233445566778899aabbccddeeff>]");
}

namespace {

// Writes value big-endian in exactly width bytes, keeping only the low bytes: 300 at width 2 gives
// 0x01 0x2C, at width 1 only 0x2C, and width 0 writes nothing.
void putField(std::string& out, long long value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// Objects 3 and 5 go into stream 4, and every number listed nowhere, 0 included, gets a free row;
// size 7 covers numbers 0 to 6.
StreamXrefLayout packedLayout() {
    StreamXrefLayout layout;
    layout.objects = {{1, "<</Type/Catalog/Pages 2 0 R>>"},
                      {2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 595 842]>>"}};
    layout.packed = {{3, "<</Type/Page/Parent 2 0 R/Rotate 90>>"}, {5, "<</Producer(packed)>>"}};
    layout.objStmNumber = 4;
    layout.xrefNumber = 6;
    layout.size = 7;
    layout.trailerKeys = "/Root 1 0 R/Info 5 0 R";
    return layout;
}

// Writes the plain objects first, then the object stream and its length object, then the
// cross-reference stream, so every offset is known before the rows are encoded. The only
// back-patch is the xref length object, whose ten placeholder digits are replaced in place once
// the data size is known.
std::string streamXrefPdf(const StreamXrefLayout& layout) {
    std::string out = layout.base.empty() ? std::string("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : layout.base;
    std::map<int, std::pair<long long, int>> plain;  // number -> offset, generation
    for (const FixtureObject& object : layout.objects) {
        plain[object.number] = {static_cast<long long>(out.size()), object.generation};
        out += objectText(object);
    }
    // Maps each packed number to its position in the object stream, which becomes the third field
    // of its type-2 row.
    std::map<int, int> packedIndex;
    if (!layout.packed.empty()) {
        std::string header;
        std::string bodies;
        // Header pairs hold the number and an offset relative to the first body. With
        // packedLayout, which is not tight, the first body is 37 bytes plus a line feed, so the
        // header reads "3 0 5 38 " and /First is 9.
        for (std::size_t i = 0; i < layout.packed.size(); ++i) {
            if (layout.tightPacking && i > 0) header += " ";
            header += std::to_string(layout.packed[i].number) + " " + std::to_string(bodies.size());
            if (!layout.tightPacking) header += " ";
            bodies += layout.packed[i].body + (layout.tightPacking ? "" : "\n");
            packedIndex[layout.packed[i].number] = static_cast<int>(i);
        }
        // The object stream is always compressed, whatever layout.flate says; flate only governs
        // the cross-reference stream.
        const std::string data = deflate(header + bodies);
        plain[layout.objStmNumber] = {static_cast<long long>(out.size()), 0};
        // With objStmLengthObject set, /Length is a reference, and the number is written as an
        // object right after the stream, recorded in plain so it gets a type-1 row.
        const std::string length = layout.objStmLengthObject != 0 ? std::to_string(layout.objStmLengthObject) + " 0 R"
                                                                  : std::to_string(data.size());
        out += std::to_string(layout.objStmNumber) + " 0 obj\n<</Type/ObjStm/N " + std::to_string(layout.packed.size()) +
               "/First " + std::to_string(header.size()) + layout.objStmKeys + "/Filter/FlateDecode/Length " + length +
               ">>\nstream\n" + data + "\nendstream\nendobj\n";
        if (layout.objStmLengthObject != 0) {
            plain[layout.objStmLengthObject] = {static_cast<long long>(out.size()), 0};
            out += objectText({layout.objStmLengthObject, std::to_string(data.size())});
        }
    }
    // The stream's own length object stands before it, its number written
    // with leading zeros so that it keeps its place once the data is known.
    std::size_t xrefLengthDigits = std::string::npos;
    if (layout.xrefLengthObject != 0) {
        plain[layout.xrefLengthObject] = {static_cast<long long>(out.size()), 0};
        out += objectText({layout.xrefLengthObject, std::string(10, '0')});
        // Start of the ten zero digits, which sit just before "\nendobj\n".
        xrefLengthDigits = out.size() - std::string("\nendobj\n").size() - 10;
    }
    // A comment line of layout.padding 'p' bytes; even with padding 0 a "%\n" line is written,
    // which shifts the stream's offset.
    out += "%" + std::string(layout.padding, 'p') + "\n";

    // Without /Index, one subsection from 0 to size-1 is written, the default that the dictionary
    // then leaves out.
    std::vector<std::pair<int, int>> subsections = layout.index;
    if (subsections.empty()) subsections.push_back({0, layout.size});
    std::vector<std::string> rows;
    for (const auto& [first, count] : subsections) {
        for (int number = first; number < first + count; ++number) {
            std::string row;
            // Plain entries are checked first, so a number that is both plain and packed gets a
            // type-1 row; numbers in neither map get all-zero type-0 rows.
            if (auto p = plain.find(number); p != plain.end()) {
                putField(row, 1, layout.w0);
                putField(row, p->second.first, layout.w1);
                putField(row, p->second.second, layout.w2);
            } else if (auto c = packedIndex.find(number); c != packedIndex.end()) {
                putField(row, 2, layout.w0);
                // holderInRows lets a test name another holder than the object stream actually
                // written.
                putField(row, layout.holderInRows != 0 ? layout.holderInRows : layout.objStmNumber, layout.w1);
                putField(row, c->second, layout.w2);
            } else {
                putField(row, 0, layout.w0);
                putField(row, 0, layout.w1);
                putField(row, 0, layout.w2);
            }
            rows.push_back(row);
        }
    }
    // Drops the last dropRows rows, so the data is shorter than /Size or /Index declares; dropRows
    // must not exceed the row count.
    rows.resize(rows.size() - static_cast<std::size_t>(layout.dropRows));
    std::string data;
    std::string decodeParms;
    // Predictor 12 is PNG Up: each row starts with filter byte 2 and stores byte-wise differences
    // to the row before, the first row against zeros. Rows 1 0 10 0 then 1 0 20 0 are written as 2
    // 1 0 10 0 and 2 0 0 10 0.
    if (layout.predictor == 12) {
        const std::size_t columns = static_cast<std::size_t>(layout.w0 + layout.w1 + layout.w2);
        std::string previous(columns, '\0');
        for (const std::string& row : rows) {
            data.push_back('\2');
            for (std::size_t j = 0; j < columns; ++j) data.push_back(static_cast<char>(row[j] - previous[j]));
            previous = row;
        }
        decodeParms = "/DecodeParms<</Columns " + std::to_string(columns) + "/Predictor 12>>";
    } else {
        for (const std::string& row : rows) data += row;
        // Other non-zero predictors only add /DecodeParms; the rows themselves stay unencoded.
        if (layout.predictor != 0) decodeParms = "/DecodeParms<</Columns 4/Predictor " + std::to_string(layout.predictor) + ">>";
    }
    // Compression is applied after predictor encoding, so a reader undoes it first.
    if (layout.flate) data = deflate(data);

    // The cross-reference stream's offset is taken here, after the padding line and all objects.
    const std::size_t xref = out.size();
    std::string dict = "<</Type/XRef/Size " + std::to_string(layout.size) + "/W[" + std::to_string(layout.w0) + " " +
                       std::to_string(layout.w1) + " " + std::to_string(layout.w2) + "]";
    if (!layout.index.empty()) {
        dict += "/Index[";
        for (const auto& [first, count] : layout.index) dict += std::to_string(first) + " " + std::to_string(count) + " ";
        dict += "]";
    }
    if (layout.flate) dict += "/Filter/FlateDecode";
    // The placeholder is overwritten by a number of the same ten-digit width, so no recorded
    // offset moves; this has to come after deflate, when data.size() is final.
    if (xrefLengthDigits != std::string::npos) out.replace(xrefLengthDigits, 10, padded(static_cast<long long>(data.size()), 10));
    dict += decodeParms + "/Length " +
            (layout.xrefLengthObject != 0 ? std::to_string(layout.xrefLengthObject) + " 0 R" : std::to_string(data.size())) +
            layout.trailerKeys;
    // An update links back to the base through /Prev, read from the base's last startxref.
    if (!layout.base.empty()) dict += "/Prev " + std::to_string(startxrefOf(layout.base));
    dict += ">>";
    out += std::to_string(layout.xrefNumber) + " 0 obj\n" + dict + "\nstream\n" + data + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Objects 3 and 5 exist only inside object stream 10, which is not compressed, and only
// cross-reference stream 11 lists them; all other objects are plain and appear in the table.
std::string hybridPdf(bool packedRowsFree) {
    const std::string content = "BT /F1 12 Tf 72 720 Td (Hi) Tj ET";
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, long long> offsets;
    for (const FixtureObject& object : std::vector<FixtureObject>{
             {1, "<</Type/Catalog/Pages 2 0 R>>"},
             {2, "<</Type/Pages/Kids[3 0 R 4 0 R 6 0 R]/Count 3/MediaBox[0 0 595 842]>>"},
             {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Contents 7 0 R>>"},
             {6, "<</Type/Page/Parent 2 0 R/Annots[8 0 R]/Contents 7 0 R>>"},
             {7, "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
             {8, "<</Type/Annot/Subtype/Text/Rect[0 0 10 10]/Contents(x)>>"},
             {9, "<</Producer(fixture)>>"}}) {
        offsets[object.number] = static_cast<long long>(out.size());
        out += objectText(object);
    }
    const std::string page = "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 5 0 R>>>>/Contents 7 0 R>>";
    const std::string font = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    // The font's offset is page.size()+1 because one line feed follows the page body; /First is
    // the header length, trailing space included.
    const std::string header = "3 0 5 " + std::to_string(page.size() + 1) + " ";
    const std::string packed = header + page + "\n" + font;
    offsets[10] = static_cast<long long>(out.size());
    out += objectText({10, "<</Type/ObjStm/N 2/First " + std::to_string(header.size()) + "/Length " +
                               std::to_string(packed.size()) + ">>\nstream\n" + packed + "\nendstream"});
    std::string rows;
    // Two 4-byte rows match W[1 2 1] and /Index[3 1 5 1]: each has type 2, a two-byte holder
    // number and index 0 for object 3 or 1 for object 5, hence /Length 8.
    for (int index : {0, 1}) rows += std::string("\x02\x00\x0A", 3) + static_cast<char>(index);
    offsets[11] = static_cast<long long>(out.size());
    out += objectText({11, "<</Type/XRef/Size 12/W[1 2 1]/Index[3 1 5 1]/Length 8>>\nstream\n" + rows +
                               "\nendstream"});
    const std::size_t xref = out.size();
    out += "xref\n";
    // Numbers with a recorded offset get an in-use row with generation 0; missing numbers, 3 and 5
    // among them, get free rows, and object 0 gets 65535.
    auto row = [&offsets](int number) {
        auto at = offsets.find(number);
        return at == offsets.end() ? std::string(number == 0 ? "0000000000 65535 f \n" : "0000000000 00000 f \n")
                                   : padded(at->second, 10) + " 00000 n \n";
    };
    // The table has either one subsection 0..11 in which 3 and 5 are free rows, or three
    // subsections that skip 3 and 5 entirely.
    if (packedRowsFree) {
        out += "0 12\n";
        for (int n = 0; n < 12; ++n) out += row(n);
    } else {
        for (const auto& [first, count] : {std::pair{0, 3}, std::pair{4, 1}, std::pair{6, 6}}) {
            out += std::to_string(first) + " " + std::to_string(count) + "\n";
            for (int n = first; n < first + count; ++n) out += row(n);
        }
    }
    // /XRefStm carries the offset of object 11, the only place that lists the packed objects.
    out += "trailer\n<</Size 12/Root 1 0 R/Info 9 0 R/XRefStm " + std::to_string(offsets[11]) +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Built once on the first call and returned by reference for the rest of the run; an empty option
// list runs qpdf without layout options.
const std::vector<QpdfLayoutOption>& qpdfLayouts() {
    static const std::vector<QpdfLayoutOption> all = {
        {"Rewritten", {}},
        {"ObjectStreams", {"--object-streams=generate"}},
        {"Linearized", {"--linearize"}},
        {"LinearizedObjectStreams", {"--linearize", "--object-streams=generate"}},
        {"Qdf", {"--qdf"}},
    };
    return all;
}

// Searching from the end makes the last section win in a file with updates; std::stoll skips the
// white space after the nine-character keyword and throws if no digits follow.
long long startxrefOf(const std::string& pdf) {
    const std::size_t at = pdf.rfind("startxref");
    if (at == std::string::npos) throw std::runtime_error("no startxref");
    return std::stoll(pdf.substr(at + 9));
}

// A match counts only at the start of the text or right after a line break, so a search for "12 0
// obj" skips the tail of "112 0 obj"; the first such match is returned.
long long objectOffset(const std::string& pdf, int number, int generation) {
    const std::string head = std::to_string(number) + " " + std::to_string(generation) + " obj";
    std::size_t at = 0;
    while ((at = pdf.find(head, at)) != std::string::npos) {
        if (at == 0 || pdf[at - 1] == '\n' || pdf[at - 1] == '\r') return static_cast<long long>(at);
        ++at;
    }
    return -1;
}

// Byte-for-byte copies between text and bytes, with no encoding applied.
std::vector<std::uint8_t> toBytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// zlib's compress writes zlib-wrapped deflate data, the form /FlateDecode reads; the buffer is
// sized by compressBound and then trimmed to the bytes actually written.
std::string deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    out.resize(size);
    return out;
}

// Lines that do not match "page N: O G R" are ignored; if a page number repeats, its last object
// wins.
std::map<int, int> qpdfPages(const std::filesystem::path& file) {
    CommandResult result = run({"qpdf", "--show-pages", file.string()});
    std::map<int, int> pages;
    std::regex line(R"(page (\d+): (\d+) \d+ R)");
    std::istringstream in(result.out);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_search(text, m, line)) pages[std::stoi(m[1])] = std::stoi(m[2]);
    }
    return pages;
}

}  // namespace veloris::test::pdf
