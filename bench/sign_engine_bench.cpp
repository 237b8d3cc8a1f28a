// Preparing and embedding a signature in big documents: prepare (update,
// digest over the byte ranges) plus embedding, next to the floor of copying
// the file once and hashing it; the peak memory a run adds; and a visible
// signature on the last of 20 000 pages. Files are generated at run time
// (documents with large image streams; 1 GB only with VELORIS_BENCH_LARGE=1).
// Prints medians of warm runs; asserts nothing.

#include "bench/BenchTiming.h"
#include "infra/Sha256.h"
#include "pdf/SigningFacade.h"
#include "seal/ImageCodec.h"
#include "seal/SealDescriptor.h"
#include "signing/SealAppearance.h"

#include <malloc.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Norvik::veloris;
using Bytes = std::vector<std::uint8_t>;
using veloris::bench::Clock;
using veloris::bench::medianMs;
using veloris::bench::msSince;

// kB of /proc/self/status field (VmRSS, VmHWM).
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes objects with a classic table: catalog 1, pages 2, then the bodies.
class DocumentWriter {
public:
    explicit DocumentWriter(std::size_t reserve) { out_.reserve(reserve); out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }
    void begin(int number) {
        if (offsets_.size() <= static_cast<std::size_t>(number)) offsets_.resize(static_cast<std::size_t>(number) + 1, -1);
        offsets_[static_cast<std::size_t>(number)] = static_cast<long long>(out_.size());
        out_ += std::to_string(number) + " 0 obj\n";
    }
    std::string& text() { return out_; }
    Bytes finish() {
        const std::size_t xref = out_.size();
        const std::size_t size = offsets_.size();
        out_ += "xref\n0 " + std::to_string(size) + "\n";
        char line[32];
        for (std::size_t i = 0; i < size; ++i) {
            const long long offset = offsets_[i];
            std::snprintf(line, sizeof line, offset < 0 ? "%010lld 65535 f \n" : "%010lld 00000 n \n",
                          offset < 0 ? 0 : offset);
            out_ += line;
        }
        out_ += "trailer\n<</Size " + std::to_string(size) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
                "\n%%EOF\n";
        return Bytes(out_.begin(), out_.end());
    }

private:
    std::string out_;
    std::vector<long long> offsets_;
};

// A few pages, each showing one large image (random bytes stand in for the
// compressed data; the engine never decodes them).
Bytes imageDocument(std::size_t megabytes) {
    const int pages = 10;
    const std::size_t imageBytes = megabytes * 1000000 / pages;
    DocumentWriter w(megabytes * 1000000 + 100000);
    w.begin(1);
    w.text() += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    w.begin(2);
    w.text() += "<</Type/Pages/Count " + std::to_string(pages) + "/MediaBox[0 0 595 842]/Kids[";
    for (int p = 0; p < pages; ++p) w.text() += std::to_string(3 + 3 * p) + " 0 R ";
    w.text() += "]>>\nendobj\n";
    std::mt19937_64 random(11);
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        w.begin(page);
        w.text() += "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(page + 1) + " 0 R/Resources<</XObject<</Im0 " +
                    std::to_string(page + 2) + " 0 R>>>>>>\nendobj\n";
        const std::string content = "q 500 0 0 700 50 70 cm /Im0 Do Q";
        w.begin(page + 1);
        w.text() += "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream\nendobj\n";
        w.begin(page + 2);
        w.text() += "<</Type/XObject/Subtype/Image/Width 4000/Height 3000/ColorSpace/DeviceRGB/BitsPerComponent 8"
                    "/Filter/DCTDecode/Length " + std::to_string(imageBytes) + ">>\nstream\n";
        std::string& t = w.text();
        const std::size_t at = t.size();
        t.resize(at + imageBytes);
        for (std::size_t i = 0; i + 8 <= imageBytes; i += 8) {
            const std::uint64_t v = random();
            std::memcpy(&t[at + i], &v, 8);
        }
        t += "\nendstream\nendobj\n";
    }
    return w.finish();
}

// 20 000 pages below one /Pages node per hundred pages.
Bytes manyPages(int pages) {
    const int perNode = 100;
    const int nodes = (pages + perNode - 1) / perNode;
    const int firstNode = 4;
    const int firstPage = firstNode + nodes;
    DocumentWriter w(static_cast<std::size_t>(pages) * 200);
    w.begin(1);
    w.text() += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    w.begin(2);
    w.text() += "<</Type/Pages/Count " + std::to_string(pages) + "/MediaBox[0 0 595 842]/Kids[";
    for (int n = 0; n < nodes; ++n) w.text() += std::to_string(firstNode + n) + " 0 R ";
    w.text() += "]>>\nendobj\n";
    const std::string stream = "BT /F1 12 Tf 72 720 Td (Seite) Tj ET";
    w.begin(3);
    w.text() += "<</Length " + std::to_string(stream.size()) + ">>\nstream\n" + stream + "\nendstream\nendobj\n";
    for (int n = 0; n < nodes; ++n) {
        const int first = n * perNode;
        const int count = std::min(perNode, pages - first);
        w.begin(firstNode + n);
        w.text() += "<</Type/Pages/Parent 2 0 R/Count " + std::to_string(count) + "/Kids[";
        for (int p = 0; p < count; ++p) w.text() += std::to_string(firstPage + first + p) + " 0 R ";
        w.text() += "]>>\nendobj\n";
    }
    for (int p = 0; p < pages; ++p) {
        w.begin(firstPage + p);
        w.text() += "<</Type/Page/Parent " + std::to_string(firstNode + p / perNode) +
                    " 0 R/Contents 3 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>"
                    "\nendobj\n";
    }
    return w.finish();
}

// What every signer must at least do: write the file once and hash it.
void floorRun(const Bytes& input) {
    Bytes copy(input);
    if (!Norvik::sha256(copy) || copy.empty()) std::printf("   floor failed\n");
}

const Bytes fakeSignature(3000, 0x5A);

struct Phases {
    double prepareMs = 0;
    double embedMs = 0;
};

Phases signRun(Bytes input, bool* ok) {
    Phases phases;
    auto start = Clock::now();
    PreparationResult prepared;
    const int status = prepareDocument(std::move(input), SignatureParameters("Bench", "Linz", "Benchmark", ""),
                                       SigningRequest{}, prepared);
    phases.prepareMs = msSince(start);
    start = Clock::now();
    Bytes output;
    *ok = status == 0 &&
          embedSignature(std::move(prepared.fileImage), prepared.contentsOffset, fakeSignature, output) == 0;
    phases.embedMs = msSince(start);
    return phases;
}

void measureSize(std::size_t megabytes) {
    const auto made = Clock::now();
    const Bytes input = imageDocument(megabytes);
    const double mb = static_cast<double>(input.size()) / 1e6;
    std::printf("== %.0f MB document with large images (generated in %.0f ms)\n", mb, msSince(made));
    const int rounds = megabytes >= 1000 ? 3 : 5;
    bool ok = true;

    // Memory first: the caller's buffer is resident, the run adds the rest.
    long rss = 0;
    long peak = 0;
    {
        Bytes copy(input);
        rss = statusKb("VmRSS");
        resetPeak();
        signRun(std::move(copy), &ok);
        peak = statusKb("VmHWM");
    }

    const double floorMs = medianMs(rounds, [&] { floorRun(input); });
    std::vector<Phases> runs;
    for (int i = 0; i < rounds; ++i) {
        Bytes copy(input);  // the caller's buffer, moved in as the window does
        runs.push_back(signRun(std::move(copy), &ok));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Phases& a, const Phases& b) { return a.prepareMs + a.embedMs < b.prepareMs + b.embedMs; });
    const Phases median = runs[runs.size() / 2];
    const double signMs = median.prepareMs + median.embedMs;
    // A caller that reads the file with room for the update saves the copy.
    std::vector<double> roomy;
    for (int i = 0; i < rounds; ++i) {
        Bytes copy;
        copy.reserve(input.size() + (1u << 20));
        copy.assign(input.begin(), input.end());
        const Phases phases = signRun(std::move(copy), &ok);
        roomy.push_back(phases.prepareMs + phases.embedMs);
    }
    std::sort(roomy.begin(), roomy.end());
    std::printf("   floor (copy once + SHA-256):  %9.1f ms\n", floorMs);
    std::printf("   prepare + embed:              %9.1f ms  (%.2f x floor; prepare %.1f, embed %.1f)%s\n", signMs,
                signMs / floorMs, median.prepareMs, median.embedMs, ok ? "" : "  FAILED");
    std::printf("   the same, input read with 1 MiB to spare: %9.1f ms  (%.2f x floor)\n", roomy[roomy.size() / 2],
                roomy[roomy.size() / 2] / floorMs);
    std::printf("   peak memory added by a run:   %9.1f MB  (%.2f x file; input already resident)\n",
                static_cast<double>(peak - rss) / 1000.0, static_cast<double>(peak - rss) * 1000.0 / static_cast<double>(input.size()));
}

void measureLastOfManyPages() {
    const Bytes input = manyPages(20000);
    std::printf("== 20 000 pages, %.1f MB: visible signature on the last page\n",
                static_cast<double>(input.size()) / 1e6);
    Norvik::veloris::RgbBitmap bitmap(300, 100, 0x2050C0);
    SealDescriptor seal;
    seal.LoadFromImage(Norvik::veloris::encodePng(bitmap));
    seal.x = 60, seal.y = 5, seal.w = 95, seal.h = 15;
    seal.page = -1;
    bool ok = true;
    const double ms = medianMs(5, [&] {
        PreparationResult prepared;
        Bytes output;
        ok = ok && prepareDocumentWithSeal(input, SignatureParameters("Bench", "Linz", "Benchmark", ""),
                                           SigningRequest{}, seal, prepared) == 0 &&
             embedSignature(std::move(prepared.fileImage), prepared.contentsOffset, fakeSignature, output) == 0;
    });
    std::printf("   prepare (seal drawn, page found, update, digest) + embed: %.1f ms%s\n", ms, ok ? "" : "  FAILED");
}

}  // namespace

int main() {
    // Big buffers always come from mmap and go back on free, so the peak
    // resident size shows what one run allocates.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    measureLastOfManyPages();
    for (std::size_t mb : {20, 200}) measureSize(mb);
    const char* large = std::getenv("VELORIS_BENCH_LARGE");
    if (large != nullptr && std::string(large) == "1") {
        measureSize(1000);
    } else {
        std::printf("== 1 GB run skipped (set VELORIS_BENCH_LARGE=1)\n");
    }
    return 0;
}
