// Loading and querying big documents: a page tree of 20 000 (and 100 000)
// pages is written at run time (classic table; and, when qpdf is installed,
// rewritten with object streams), loaded, and its last page looked up the
// way a signing run does. Prints timings; asserts nothing.

#include "bench/BenchTiming.h"
#include "pdf/DocumentInventory.h"
#include "pdf/pdfTools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Passed to posix_spawnp in runQpdf so the qpdf child gets this process's environment.
extern char** environ;

namespace {

using namespace Norvik::veloris;
using veloris::bench::Clock;
using veloris::bench::medianMs;
using veloris::bench::msSince;

// Catalog 1, page tree root 2 with one /Pages node per hundred pages, one
// shared content stream; classic cross-reference table.
std::string bigDocument(int pages) {
    const int perNode = 100;
    // Rounds up so a partly filled last node still gets an object: 20000 pages give 200 nodes,
    // 100000 give 1000, and 250 would give 3.
    const int nodes = (pages + perNode - 1) / perNode;
    const int content = 3;
    const int firstNode = 4;
    // Objects are numbered catalog 1, root 2, shared content 3, the intermediate nodes from 4,
    // then the pages. For 20000 pages the nodes are 4..203 and the pages 204..20203.
    const int firstPage = firstNode + nodes;
    // Counts object 0 too, so for 20000 pages the table has 20204 entries.
    const int size = firstPage + pages;
    // -1 marks a number with no object written; only object 0 stays so, and it becomes the free
    // entry.
    std::vector<long long> offsets(static_cast<std::size_t>(size), -1);
    // The second comment line holds bytes above 127, the usual marker that the file carries binary
    // data.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Records the byte offset before the "N 0 obj" header is appended, so the table entry points
    // at the header itself.
    auto begin = [&](int number) {
        offsets[static_cast<std::size_t>(number)] = static_cast<long long>(out.size());
        out += std::to_string(number) + " 0 obj\n";
    };
    begin(1);
    out += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    begin(2);
    // The root carries the total page count and a MediaBox that every page inherits, since no page
    // object sets its own.
    out += "<</Type/Pages/Count " + std::to_string(pages) + "/MediaBox[0 0 595 842]/Kids[";
    for (int n = 0; n < nodes; ++n) out += std::to_string(firstNode + n) + " 0 R ";
    out += "]>>\nendobj\n";
    const std::string stream = "BT /F1 12 Tf 72 720 Td (Seite) Tj ET";
    begin(content);
    // Length is the exact size of the content text, without the newlines around it.
    out += "<</Length " + std::to_string(stream.size()) + ">>\nstream\n" + stream + "\nendstream\nendobj\n";
    for (int n = 0; n < nodes; ++n) {
        const int first = n * perNode;
        // Only the last node can be short: with 250 pages it holds 50.
        const int count = std::min(perNode, pages - first);
        begin(firstNode + n);
        out += "<</Type/Pages/Parent 2 0 R/Count " + std::to_string(count) + "/Kids[";
        for (int p = 0; p < count; ++p) out += std::to_string(firstPage + first + p) + " 0 R ";
        out += "]>>\nendobj\n";
    }
    for (int p = 0; p < pages; ++p) {
        begin(firstPage + p);
        // Page p hangs under node p / 100, so page 150 names node 5 as its parent.
        out += "<</Type/Page/Parent " + std::to_string(firstNode + p / perNode) + " 0 R/Contents " +
               std::to_string(content) + " 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>\nendobj\n";
    }
    // Taken before the table is appended; startxref in the trailer points here.
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    for (int i = 0; i < size; ++i) {
        const long long offset = offsets[static_cast<std::size_t>(i)];
        // Each entry is exactly 20 bytes (10-digit offset, space, 5-digit generation, space, type,
        // space, newline). Unwritten numbers become free entries with generation 65535.
        std::snprintf(line, sizeof line, offset < 0 ? "%010lld 65535 f \n" : "%010lld 00000 n \n", offset < 0 ? 0 : offset);
        out += line;
    }
    // Size equals the number of table entries, and Root points at the catalog.
    out += "trailer\n<</Size " + std::to_string(size) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool runQpdf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers; the strings stay alive in args for the whole
    // call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // If qpdf cannot be started, for example when it is not on the PATH, the result is false and
    // main prints that the variant was skipped.
    if (posix_spawnp(&pid, "qpdf", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts as success; any other exit code, or a signal, is a
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file into memory; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void measure(const char* label, const std::vector<std::uint8_t>& bytes, int pages) {
    std::printf("-- %s: %d pages, %.1f MB\n", label, pages, static_cast<double>(bytes.size()) / 1e6);
    // Each of the 5 timed loads builds a fresh pdfTools, so no parsed state carries over between
    // runs.
    const double loadMs = medianMs(5, [&] {
        pdfTools tools;
        if (tools.load(bytes, "") != 0) std::printf("   load failed\n");
    });
    std::printf("   load (parse of the cross-reference data, index built): %8.2f ms\n", loadMs);

    pdfTools tools;
    // A second, untimed load is kept for the queries below; if it fails, the rest of this
    // document's measurements are skipped.
    if (tools.load(bytes, "") != 0) return;
    const int root = tools.document()->raw->rootNum;
    int last = 0;
    // The result is kept as the last page's object number and used by the box and rotation
    // queries.
    const double lastMs = medianMs(5, [&] { last = tools.findPage(root, -1, 0); });
    const double firstMs = medianMs(5, [&] { tools.findAPage(); });
    std::string box;
    const double queryMs = medianMs(5, [&] {
        box = tools.getPageCoordinates(last).value_or("none");
        tools.getRotation(last);
    });
    std::printf("   last page (object %d) by page tree walk:               %8.3f ms\n", last, lastMs);
    std::printf("   first page:                                              %8.3f ms\n", firstMs);
    std::printf("   media box [%s] and rotation of the last page:   %8.3f ms\n", box.c_str(), queryMs);

    // Each repetition is a full signing-style run from a fresh load: find the last page, add one
    // annotation object, add it to that page's /Annots, and write the cross-reference data.
    const double updateMs = medianMs(5, [&] {
        pdfTools signer;
        signer.load(bytes, "");
        const int page = signer.findPage(signer.document()->raw->rootNum, -1, 0);
        initialize(signer.document(), false);
        pdfUpdate& upd = *signer.document()->upd;
        // The next free object number is read before addNew, so the new object's header and the
        // number passed with it match.
        const int annot = upd.nextNumber;
        upd.addNew(std::to_string(annot) + " 0 obj\n<</Type/Annot/Subtype/Text/Rect[0 0 1 1]>>\r\nendobj\r\n", annot);
        auto changed = signer.fillRefInArray(page, "/Annots", annot);
        // The page is added to the update only when fillRefInArray returned a changed object.
        if (changed) upd.addChanged(*changed->object, changed->number, changed->generation);
        upd.writeXref();
    });
    std::printf("   whole run: load, last page, changed page, update:       %8.2f ms\n", updateMs);

    // What the window reads of every document it opens, and the conversion
    // guard before a conversion: every page's annotations, the form.
    const double inventoryMs = medianMs(3, [&] { (void)takeInventory(bytes); });
    std::printf("   inventory (signatures, certification, every page's links): %8.2f ms\n", inventoryMs);

    const rawPdf& raw = *tools.document()->raw;
    std::mt19937 random(7);
    std::vector<std::size_t> positions(2000);
    // 2000 random byte positions from a fixed seed, so the indexed and the linear variant are
    // timed on the same positions in every run.
    for (std::size_t& p : positions) p = random() % bytes.size();
    // The results are summed and printed so that the timed calls are not dropped as unused.
    std::size_t sink = 0;
    const double indexed = medianMs(3, [&] {
        for (std::size_t p : positions) sink += raw.nextObjectStart(p);
    });
    const double linear = medianMs(3, [&] {
        for (std::size_t p : positions) sink += raw.nextObjectStartLinear(p);
    });
    // The median is in milliseconds per 2000 calls, so times 1000 divided by 2000 gives
    // microseconds per call.
    std::printf("   nextObjectStart per call: index %.4f us, linear scan %.1f us (%zu)\n",
                indexed * 1000.0 / positions.size(), linear * 1000.0 / positions.size(), sink % 10);
}

}  // namespace

int main() {
    // The process id in the name keeps concurrent runs from sharing files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("veloris-pdf-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int pages : {20000, 100000}) {
        const auto start = Clock::now();
        const std::string text = bigDocument(pages);
        std::printf("== %d pages generated in %.1f ms\n", pages, msSince(start));
        // The classic variant is measured from memory; the file on disk is needed only as qpdf's
        // input.
        const std::vector<std::uint8_t> classic(text.begin(), text.end());
        measure("classic table", classic, pages);

        const std::filesystem::path in = dir / "classic.pdf";
        const std::filesystem::path packed = dir / "packed.pdf";
        // The temporary stream is flushed and closed at the end of this statement, before qpdf
        // reads the file.
        std::ofstream(in, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        if (runQpdf({"qpdf", "--object-streams=generate", in.string(), packed.string()})) {
            measure("qpdf --object-streams=generate", readFile(packed), pages);
        } else {
            std::printf("-- qpdf not available: object stream variant skipped\n");
        }
    }
    // Removes both the classic and the packed file with their folder.
    std::filesystem::remove_all(dir);
    return 0;
}
