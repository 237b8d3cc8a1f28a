// pdf2pdf: the archival (PDF/A-2b) copy of a document, made by Ghostscript's
// pdfwrite device in a child process.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/LogStream.h"
#include "render/ConversionLibrary.h"
#include "render/Subprocess.h"
#include "infra/TempFile.h"

namespace Norvik::veloris {

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kMaxResolution = 2400;

// A PostScript string literal (PLRM 3.2.2): backslash and parentheses escaped.
std::string postScriptString(std::string_view text) {
    std::string literal = "(";
    for (char c : text) {
        if (c == '\\' || c == '(' || c == ')') literal += '\\';
        literal += c;
    }
    return literal + ")";
}

// Our PDF/A definition: pdfmarks that embed the sRGB profile as an ICC stream
// and name it in a GTS_PDFA1 output intent of the catalog (ISO 19005-2, 6.2.3).
// gs has to be allowed to read the profile (--permit-file-read).
std::string definitionText(std::string_view iccPath) {
    return "%!PS\n"
           "% Veloris PDF archival copy: sRGB output intent.\n"
           "/velorisProfile " + postScriptString(iccPath) + " (r) file def\n" +
           R"([ /_objdef {velorisIcc} /type /stream /OBJ pdfmark
[ {velorisIcc} << /N 3 >> /PUT pdfmark
[ {velorisIcc} velorisProfile /PUT pdfmark
[ /_objdef {velorisIntent} /type /dict /OBJ pdfmark
[ {velorisIntent} <<
    /Type /OutputIntent
    /S /GTS_PDFA1
    /DestOutputProfile {velorisIcc}
    /OutputConditionIdentifier (sRGB IEC61966-2.1)
    /Info (sRGB IEC61966-2.1)
    /RegistryName (http://www.color.org)
>> /PUT pdfmark
[ {Catalog} << /OutputIntents [ {velorisIntent} ] >> /PUT pdfmark
)";
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ISO 32000-1, 7.5.2: the header may follow up to 1024 bytes of other data.
// Anything else would be run by gs as a PostScript program.
bool hasPdfHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.find("%PDF-") != std::string::npos;
}

// gs reads "%d" and friends in OutputFile as a page-number format; "%%" is a
// literal percent sign.
std::string outputFileArgument(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return "-sOutputFile=" + escaped;
}

// The value of an XMP property written either as attribute (key='v', key="v")
// or as element (<key>v</key>); empty when absent.
std::string xmpValue(const std::string& pdf, std::string_view key) {
    for (std::size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
        std::size_t p = at + key.size();
        if (p >= pdf.size()) break;
        char end;
        if (pdf[p] == '>') {
            end = '<';
            ++p;
        } else if (pdf[p] == '=' && p + 1 < pdf.size() && (pdf[p + 1] == '\'' || pdf[p + 1] == '"')) {
            end = pdf[p + 1];
            p += 2;
        } else {
            continue;
        }
        const std::size_t stop = pdf.find(end, p);
        if (stop == std::string::npos || stop - p > 16) continue;
        return pdf.substr(p, stop - p);
    }
    return {};
}

// pdfwrite (gs 10) writes the catalog and the XMP metadata uncompressed, so
// the archival markers can be seen in the file's bytes.
bool isArchivalCopy(const std::string& path) {
    const std::string pdf = readFile(path);
    return pdf.compare(0, 5, "%PDF-") == 0 && pdf.find("/OutputIntents") != std::string::npos &&
           pdf.find("/GTS_PDFA1") != std::string::npos && xmpValue(pdf, "pdfaid:part") == "2" &&
           xmpValue(pdf, "pdfaid:conformance") == "B";
}

void logOutputLines(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) logDebug("pdf2pdf: gs: ", std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

// The first line of gs's complaints, for the ERROR line.
std::string firstComplaint(const ProcessResult& run) {
    for (const std::string* text : {&run.err, &run.out}) {
        for (std::string_view marker : {"Error", "****", "aborted"}) {
            const std::size_t at = text->find(marker);
            if (at == std::string::npos) continue;
            const std::size_t begin = text->rfind('\n', at);
            const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
            return text->substr(from, text->find('\n', at) - from);
        }
    }
    return "no message";
}

std::vector<std::string> ghostscriptArguments(const std::string& input, const std::string& output,
                                              const std::string& definition, std::int32_t resolution,
                                              std::int32_t firstPage, std::int32_t lastPage, bool quiet) {
    const std::string dpi = std::to_string(resolution);
    std::vector<std::string> argv = {
        "gs",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-sDEVICE=pdfwrite",
        "-dPDFA=2",
        // Leave out what PDF/A forbids rather than writing a non-conforming file.
        "-dPDFACompatibilityPolicy=1",
        "-sColorConversionStrategy=RGB",
        // pdfwrite would otherwise turn pages after the direction of their text.
        "-dAutoRotatePages=/None",
        std::string("--permit-file-read=") + kSrgbProfilePath,
        outputFileArgument(output),
    };
    // Every image kind is brought down to the resolution; bilevel images are
    // subsampled, as averaging would turn them grey.
    constexpr std::pair<const char*, const char*> kDownsampling[] = {
        {"Color", "Bicubic"}, {"Gray", "Bicubic"}, {"Mono", "Subsample"}};
    for (const auto& [kind, method] : kDownsampling) {
        const std::string prefix = std::string("-d") + kind + "Image";
        argv.push_back(std::string("-dDownsample") + kind + "Images=true");
        argv.push_back(prefix + "DownsampleType=/" + method);
        argv.push_back(prefix + "Resolution=" + dpi);
        argv.push_back(prefix + "DownsampleThreshold=1.0");
    }
    // Without QUIET gs names each page as it starts it ("Page 3").
    if (quiet) argv.push_back("-dQUIET");
    if (firstPage > 1) argv.push_back("-dFirstPage=" + std::to_string(firstPage));
    if (lastPage > 0) argv.push_back("-dLastPage=" + std::to_string(lastPage));
    // Both absolute: a file name can never be read as an option ("-…") or an
    // argument file ("@…"). A definition file given by a relative name would
    // silently be replaced by one from gs's own library path.
    argv.push_back(definition);
    argv.push_back(input);
    return argv;
}

// Pages the copy must have; 0 when the range holds none of the input's pages.
std::int32_t expectedPages(std::int32_t inputPages, std::int32_t firstPage, std::int32_t lastPage) {
    if (inputPages < 1) return 0;
    const std::int32_t last = lastPage == -1 ? inputPages : std::min(lastPage, inputPages);
    return last >= firstPage ? last - firstPage + 1 : 0;
}

// The page number of gs's "Page 12" progress line.
std::optional<std::int32_t> startedPage(std::string_view line) {
    constexpr std::string_view kPrefix = "Page ";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    line.remove_prefix(kPrefix.size());
    std::int32_t page = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), page);
    if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return page;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? std::string() : absolute.string();
}

}  // namespace

std::int32_t pdf2pdf(const std::string& pdfPath, const std::string& outputPath,
                     const std::string& keyPath, std::int32_t resolution, std::int32_t options,
                     std::int32_t firstPage, std::int32_t lastPage) {
    return pdf2pdf(pdfPath, outputPath, keyPath, resolution, options, firstPage, lastPage, ConversionProgress{});
}

std::int32_t pdf2pdf(const std::string& pdfPath, const std::string& outputPath,
                     const std::string& /*keyPath*/, std::int32_t resolution, std::int32_t /*options*/,
                     std::int32_t firstPage, std::int32_t lastPage, const ConversionProgress& progress) {
    const std::string input = absolutePath(pdfPath);
    const std::string output = absolutePath(outputPath);
    if (resolution < 1 || resolution > kMaxResolution || firstPage < 1 ||
        (lastPage != -1 && lastPage < firstPage) || pdfPath.empty() || outputPath.empty() ||
        input.empty() || output.empty()) {
        logError("pdf2pdf: unusable arguments: resolution ", resolution, ", pages ", firstPage, " to ", lastPage);
        return PDF2PDF_ARGUMENT_ERROR;
    }
    if (!hasPdfHeader(input)) {
        logError("pdf2pdf: not a readable PDF document: ", input);
        return PDF2PDF_OPEN_ERROR;
    }
    // gs turns a document it cannot read into one blank page and exits 0, so
    // the page count it has to reach is taken first.
    const std::int32_t expected = expectedPages(getPageCount(input), firstPage, lastPage);
    if (expected < 1) {
        logError("pdf2pdf: no pages to convert in ", input);
        return PDF2PDF_OPEN_ERROR;
    }
    std::error_code ec;
    if (!fs::is_regular_file(kSrgbProfilePath, ec)) {
        logError("pdf2pdf: colour profile missing: ", kSrgbProfilePath);
        return PDF2PDF_RESOURCE_ERROR;
    }
    std::optional<TempFile> definition = TempFile::create("pdfa");
    if (!definition || !writeFile(definition->path(), definitionText(kSrgbProfilePath))) {
        logError("pdf2pdf: cannot write the PDF/A definition file");
        return PDF2PDF_RESOURCE_ERROR;
    }

    const bool followed = static_cast<bool>(progress.pageStarted);
    const std::vector<std::string> argv =
        ghostscriptArguments(input, output, definition->path(), resolution, firstPage, lastPage, !followed);
    logDebug("pdf2pdf: converting ", input, " to PDF/A-2b at ", resolution, " dpi");
    // GS_OPTIONS would be read by gs as further arguments, ahead of ours.
    ProcessOptions processOptions;
    processOptions.removeFromEnvironment = {"GS_OPTIONS"};
    processOptions.stopRequested = progress.stopRequested;
    if (followed)
        processOptions.onOutputLine = [&](std::string_view line) {
            if (const std::optional<std::int32_t> page = startedPage(line))
                progress.pageStarted(std::clamp(*page - firstPage + 1, 1, expected), expected);
        };
    const ProcessResult run = runProcess(argv, processOptions);
    if (!run.started) {
        logError("pdf2pdf: Ghostscript (gs) could not be started: ", std::strerror(run.startError));
        return PDF2PDF_GS_MISSING;
    }
    if (run.stopped) {
        logMessage("pdf2pdf: conversion stopped on request");
        return PDF2PDF_STOPPED;
    }
    logOutputLines(run.out);
    logOutputLines(run.err);

    if (run.exitCode != 0 || run.err.find("Unrecoverable error") != std::string::npos) {
        logError("pdf2pdf: gs failed with exit code ", run.exitCode, ": ", firstComplaint(run));
        return PDF2PDF_GS_FAILED;
    }
    // gs exits 0 even when it gave up PDF/A and wrote an ordinary PDF.
    const bool aborted = run.err.find("PDF/A processing aborted") != std::string::npos ||
                         run.out.find("PDF/A processing aborted") != std::string::npos;
    if (aborted || !isArchivalCopy(output)) {
        logError("pdf2pdf: the output is no PDF/A-2b document: ", aborted ? firstComplaint(run) : output);
        return PDF2PDF_NOT_ARCHIVAL;
    }
    const std::int32_t written = getPageCount(output);
    if (written != expected) {
        logError("pdf2pdf: the output has ", written, " pages instead of ", expected, ": ", firstComplaint(run));
        return PDF2PDF_GS_FAILED;
    }
    return PDF2PDF_OK;
}

}  // namespace Norvik::veloris
