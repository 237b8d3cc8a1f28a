// Rendering a page for the preview (renderPage: pdf2tiff into a temporary PNG,
// loaded back as RGB) against `pdftoppm -r 150` on the same page. Both the
// document and the tool run are made here; the medians of several runs are
// printed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "render/ConversionLibrary.h"
#include "render/PageRendering.h"
#include "render/PngFile.h"
#include "render/Subprocess.h"

namespace fs = std::filesystem;
using namespace Norvik::veloris;

namespace {

// One A4 page as a letter would look: 48 lines of text, a table of ruled
// boxes, and a 600 × 400 colour photo-like image.
std::string letterPage() {
    // A page size of 595.276 by 841.89 points is A4.
    std::string ps = "%!PS\n<< /PageSize [595.276 841.89] >> setpagedevice\n";
    ps += "/Times-Roman findfont 10 scalefont setfont\n";
    for (int line = 0; line < 48; ++line) {
        // Baselines start at y 790 and step down 11 points, so the last of the 48 lines sits at
        // 273.
        ps += "56 " + std::to_string(790 - line * 11) +
              " moveto (Sehr geehrte Damen und Herren, hiermit bestaetigen wir den Eingang Ihres "
              "Schreibens vom 12. Maerz und die Zeile " + std::to_string(line) + ".) show\n";
    }
    ps += "0.5 setlinewidth\n";
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 5; ++col) {
            // A grid of 6 rows by 5 columns of 96 by 20 point boxes starting at (56, 200); the
            // rightmost column ends at x 536.
            ps += std::to_string(56 + col * 96) + " " + std::to_string(200 + row * 20) + " 96 20 rectstroke\n";
        }
    }
    // One 1800-byte row (600 pixels, 3 components each) is filled with i*7 mod 255. The data
    // procedure returns the same row on every call, so all 400 rows are equal. The image is scaled
    // to 220 by 147 points at (330, 40).
    ps += "/row 1800 string def 0 1 1799 { row exch dup 7 mul 255 mod put } for\n"
          "gsave 330 40 translate 220 147 scale\n"
          "600 400 8 [600 0 0 -400 0 400] { row } false 3 colorimage grestore\n";
    ps += "showpage\n";
    return ps;
}

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Takes the upper middle element for even sizes; with 15 runs it is index 7.
    return v[v.size() / 2];
}

double timeMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> repeat(int n, const std::function<void()>& work) {
    // This warm-up call is not timed.
    work();  // warm the file cache and the fonts
    std::vector<double> times;
    for (int i = 0; i < n; ++i) times.push_back(timeMs(work));
    return times;
}

}  // namespace

int main() {
    std::string folderPattern = (fs::temp_directory_path() / "veloris-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; if it fails, the program exits with 1.
    if (!mkdtemp(folderPattern.data())) return 1;
    const fs::path folder = folderPattern;
    const fs::path source = folder / "letter.ps";
    const fs::path pdf = folder / "letter.pdf";
    // The temporary stream is flushed and closed when the statement ends, before gs reads the
    // file.
    std::ofstream(source) << letterPage();

    const ProcessResult made = runProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                           "-sOutputFile=" + pdf.string(), source.string()});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "gs could not make the test document: %s\n", made.err.c_str());
        return 1;
    }
    // The globals are set up once before the first render and released after the last call that
    // uses them.
    pdf2pdf_initGlobals();

    constexpr int runs = 15;
    int width = 0, height = 0;
    const auto ours = repeat(runs, [&] {
        const PageImage picture = renderPage(pdf.string(), 1);
        width = picture.width;
        height = picture.height;
    });
    const fs::path png = folder / "page.png";
    const auto drawOnly = repeat(runs, [&] {
        pdf2tiff(pdf.string(), png.string(), std::string(kApplicationKeyPath), 150, 0, 1, 1);
    });
    const auto loadOnly = repeat(runs, [&] { loadPictureByContent(png.string()); });
    // Decoded once outside the timing, so the writeOnly runs measure PNG encoding and writing
    // only.
    const PageImage decoded = loadPictureByContent(png.string());
    const auto writeOnly = repeat(runs, [&] { writePng((folder / "again.png").string(), decoded); });
    const auto tool = repeat(runs, [&] {
        // The last argument is the output prefix; pdftoppm appends the page and suffix to it.
        runProcess({"pdftoppm", "-r", "150", "-f", "1", "-l", "1", pdf.string(), (folder / "ppm").string()});
    });
    const auto toolPng = repeat(runs, [&] {
        runProcess({"pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", pdf.string(), (folder / "png").string()});
    });
    pdf2pdf_destroyGlobals();

    const double a = medianMs(ours);
    const double b = medianMs(tool);
    std::printf("page 1 of an A4 letter at 150 dpi (%d x %d), median of %d runs\n", width, height, runs);
    std::printf("  renderPage (render, PNG file, load)    %8.1f ms\n", a);
    std::printf("    of which pdf2tiff (render + PNG)     %8.1f ms\n", medianMs(drawOnly));
    std::printf("    of which writing the PNG             %8.1f ms\n", medianMs(writeOnly));
    std::printf("    of which loading the PNG             %8.1f ms\n", medianMs(loadOnly));
    // Size of page.png as last written by the pdf2tiff runs.
    std::printf("  PNG file size                          %8.0f KiB\n",
                static_cast<double>(fs::file_size(png)) / 1024.0);
    std::printf("  pdftoppm -r 150 (PPM)                  %8.1f ms\n", b);
    std::printf("  pdftoppm -r 150 -png                   %8.1f ms\n", medianMs(toolPng));
    std::printf("  ratio renderPage / pdftoppm -r 150     %8.2f\n", a / b);

    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(folder, ec);
    return 0;
}
