#pragma once
// Small PDF files written by the tests: objects with a classic
// cross-reference table, incremental sections behind them, and the helpers
// to hand bytes to the engine and to the qpdf command line.

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace veloris::test::pdf {

struct FixtureObject {
    int number = 0;
    std::string body;  // text between "n g obj" and "endobj"
    int generation = 0;
};

// A file with one classic section listing the given objects (numbers not
// given are free). trailerKeys go into the trailer after /Size.
std::string classicPdf(const std::vector<FixtureObject>& objects, int size, const std::string& trailerKeys);

// Appends an incremental section: the objects, a table with one subsection
// per object and a trailer with /Prev (the base's startxref).
std::string appendClassicUpdate(const std::string& base, const std::vector<FixtureObject>& objects, int size,
                                const std::string& trailerKeys);

// The document used by most tests: catalog 1, page tree 2 (MediaBox
// 0 0 595 842), pages 3 (nested /Resources/Font), 4 (own MediaBox, /Rotate
// 90) and 6 (/Annots[8 0 R]), font 5, content 7, annotation 8, info 9, /ID.
std::string sampleDocument();

// A file (or, with base, an update behind base) whose section is a
// cross-reference stream.
struct StreamXrefLayout {
    std::string base;                         // empty: a new file
    std::vector<FixtureObject> objects;       // plain objects
    std::vector<FixtureObject> packed;        // objects inside object stream objStmNumber
    int objStmNumber = 0;
    int xrefNumber = 0;
    int size = 0;
    int w0 = 1, w1 = 2, w2 = 1;
    std::vector<std::pair<int, int>> index;   // empty: no /Index (one subsection 0..size-1)
    bool flate = false;
    int predictor = 0;                        // 12: PNG Up rows (Columns = row length)
    std::string trailerKeys;                  // "/Root 1 0 R"
    std::size_t padding = 0;                  // comment bytes before the stream
    int dropRows = 0;                         // rows left out at the end of the data
    int holderInRows = 0;                     // non-zero: packed rows name this holder instead
    bool tightPacking = false;                // object stream without white space after its
                                              // header or between its objects
    std::string objStmKeys;                   // more keys of the object stream ("/Extends 9 0 R")
    // Non-zero: /Length as a reference to this object, which holds the
    // number as a plain object listed by the cross-reference stream (for the
    // stream's own /Length: a forward reference into its own section).
    int objStmLengthObject = 0;
    int xrefLengthObject = 0;
};
std::string streamXrefPdf(const StreamXrefLayout& layout);

// Catalog 1 and page tree 2 plain, page 3 and object 5 in object stream 4,
// cross-reference stream 6 without /Index.
StreamXrefLayout packedLayout();

// A hybrid-reference file (ISO 32000-1, 7.5.8.4) with the objects of
// sampleDocument(): pages 3 and font 5 sit in object stream 10, listed only by
// the cross-reference stream 11 that the classic trailer names in /XRefStm.
// The table leaves them out, or (packedRowsFree) lists them as free.
std::string hybridPdf(bool packedRowsFree);

// qpdf command-line options for every layout people sign.
struct QpdfLayoutOption {
    const char* name;
    std::vector<std::string> options;
};
const std::vector<QpdfLayoutOption>& qpdfLayouts();
inline void PrintTo(const QpdfLayoutOption& layout, std::ostream* out) { *out << layout.name; }

// The number after the last "startxref".
long long startxrefOf(const std::string& pdf);
// Offset of "n g obj" in the text (first occurrence), -1 when absent.
long long objectOffset(const std::string& pdf, int number, int generation = 0);

std::vector<std::uint8_t> toBytes(const std::string& text);
std::string textOf(const std::vector<std::uint8_t>& bytes);
std::string deflate(const std::string& data);

// qpdf --show-pages: page index (1-based) -> page object number.
std::map<int, int> qpdfPages(const std::filesystem::path& file);

}  // namespace veloris::test::pdf
