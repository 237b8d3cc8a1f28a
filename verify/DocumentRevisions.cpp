/*
 * Finds where each revision of a PDF ends in the file, and opens the document as one revision saw
 * it. revisionSpans groups the sections of the newest model's cross-reference chain and gives each
 * group an end, using the first "%%EOF" behind it when the chain gives none. revisionEndingAt
 * checks one end offset by reading the "startxref N %%EOF" just before it. openRevision parses a
 * fresh model over the same source from a span's startxref.
 */
#include "verify/DocumentRevisions.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "pdf/syntax/PdfLexer.h"

namespace Norvik::veloris::verify {

namespace {

// Just behind the first "%%EOF" at or after from (and its end of line);
// none when the file holds none there.
std::optional<std::uint64_t> endOfFileMarker(const rawPdf& pdf, std::uint64_t from) {
    constexpr std::size_t kWindow = 64 * 1024;
    constexpr std::string_view kMarker = "%%EOF";
    // The window advances by its size less the marker's, so a marker split across two windows is
    // whole in the next one.
    for (std::uint64_t at = from; at < pdf.length(); at += kWindow - kMarker.size()) {
        const std::optional<std::string> window = pdf.bytesAt(at, kWindow);
        if (!window || window->empty()) return std::nullopt;
        const std::size_t hit = window->find(kMarker);
        if (hit != std::string::npos) {
            std::uint64_t end = at + hit + kMarker.size();
            // One optional CR and then one optional LF count as the marker's end of line:
            // "%%EOF\r\n" at offset 1000 gives 1007, "%%EOF\n" gives 1006, and a marker at the
            // file's end gives 1005.
            const std::string tail = pdf.bytesAt(end, 2).value_or(std::string());
            std::size_t i = 0;
            if (i < tail.size() && tail[i] == '\r') ++i;
            if (i < tail.size() && tail[i] == '\n') ++i;
            return end + i;
        }
        // A window shorter than asked holds the file's last bytes, so nothing is left to search.
        if (window->size() < kWindow) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::vector<RevisionSpan> revisionSpans(const rawPdf& newest) {
    // Sections newest first; a group is one revision.
    struct Group {
        std::int64_t startxref = 0;
        std::optional<std::uint64_t> end;
        std::uint64_t lastSection = 0;
    };
    std::vector<Group> groups;
    const Revision* previous = nullptr;
    for (const Revision& section : newest.revisions()) {
        // Consecutive sections with no known end form one group, read from its newest section's
        // startxref; its end is searched from the furthest of their positions.
        const bool joins = previous != nullptr && !previous->end && !section.end;
        if (joins) {
            groups.back().lastSection = std::max(groups.back().lastSection, section.position);
        } else {
            groups.push_back({section.startxref, section.end, section.position});
        }
        previous = &section;
    }
    std::vector<RevisionSpan> spans;
    for (const Group& group : groups) {
        // With neither a known end nor a marker behind the group, the revision runs to the end of
        // the file.
        std::uint64_t end = newest.length();
        if (group.end) {
            end = *group.end;
        } else if (const auto marker = endOfFileMarker(newest, group.lastSection)) {
            end = *marker;
        }
        // An older revision never ends behind a newer one.
        end = std::min(end, spans.empty() ? newest.length() : spans.back().end);
        // Sections that end where the newer one ends belong to it (a
        // linearized file's main section behind its first-page section).
        if (!spans.empty() && spans.back().end == end) continue;
        spans.push_back({group.startxref, end});
    }
    // Groups were built newest first.
    std::reverse(spans.begin(), spans.end());
    return spans;
}

std::optional<RevisionSpan> revisionEndingAt(const rawPdf& pdf, std::uint64_t end) {
    constexpr std::size_t kWindow = 256;
    // Under 16 bytes there is no room for the trailer; only the last 256 bytes before end are
    // searched.
    if (end < 16 || end > pdf.length()) return std::nullopt;
    const std::uint64_t from = end > kWindow ? end - kWindow : 0;
    const std::optional<std::string> text = pdf.bytesAt(from, static_cast<std::size_t>(end - from));
    if (!text) return std::nullopt;
    std::string_view rest(*text);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    const std::size_t lineEnd = text->size() - rest.size();
    // At most two line-end bytes may stand between "%%EOF" and end.
    if (!rest.ends_with("%%EOF") || lineEnd > 2) return std::nullopt;
    rest.remove_suffix(5);
    while (!rest.empty() && lex::isWhite(rest.back())) rest.remove_suffix(1);
    std::size_t digits = rest.size();
    while (digits > 0 && rest[digits - 1] >= '0' && rest[digits - 1] <= '9') --digits;
    // One to fifteen digits: fifteen keep std::stoll from overflowing.
    if (digits == rest.size() || rest.size() - digits > 15) return std::nullopt;
    const long long startxref = std::stoll(std::string(rest.substr(digits)));
    rest.remove_suffix(rest.size() - digits);
    while (!rest.empty() && lex::isWhite(rest.back())) rest.remove_suffix(1);
    if (!rest.ends_with("startxref") || startxref <= 0 || static_cast<std::uint64_t>(startxref) >= end)
        return std::nullopt;
    // A revision ends behind the end of line of its "%%EOF" (which a
    // signature may leave out).
    std::uint64_t spanEnd = end;
    // When end stops right at "%%EOF", up to two following line-end bytes join the span: an end of
    // 5000 followed by "\r\n" gives 5002.
    if (lineEnd == 0) {
        const std::string after = pdf.bytesAt(end, 2).value_or(std::string());
        std::size_t i = 0;
        if (i < after.size() && after[i] == '\r') ++i;
        if (i < after.size() && after[i] == '\n') ++i;
        spanEnd += i;
    }
    return RevisionSpan{startxref, spanEnd};
}

std::unique_ptr<rawPdf> openRevision(std::shared_ptr<const DocumentSource> source, const RevisionSpan& span) {
    auto pdf = std::make_unique<rawPdf>(std::move(source));
    // Any nonzero parse status counts as failure and the partly parsed model is dropped.
    if (pdf->parse(span.startxref) != 0) return nullptr;
    return pdf;
}

}  // namespace Norvik::veloris::verify
