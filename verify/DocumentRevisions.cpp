#include "verify/DocumentRevisions.h"

#include <algorithm>
#include <string_view>

namespace Norvik::veloris::verify {

namespace {

// Just behind the first "%%EOF" at or after from (and its end of line);
// none when the file holds none there.
std::optional<std::uint64_t> endOfFileMarker(const rawPdf& pdf, std::uint64_t from) {
    constexpr std::size_t kWindow = 64 * 1024;
    constexpr std::string_view kMarker = "%%EOF";
    for (std::uint64_t at = from; at < pdf.length(); at += kWindow - kMarker.size()) {
        const std::optional<std::string> window = pdf.bytesAt(at, kWindow);
        if (!window || window->empty()) return std::nullopt;
        const std::size_t hit = window->find(kMarker);
        if (hit != std::string::npos) {
            std::uint64_t end = at + hit + kMarker.size();
            const std::string tail = pdf.bytesAt(end, 2).value_or(std::string());
            std::size_t i = 0;
            if (i < tail.size() && tail[i] == '\r') ++i;
            if (i < tail.size() && tail[i] == '\n') ++i;
            return end + i;
        }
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
    std::reverse(spans.begin(), spans.end());
    return spans;
}

std::unique_ptr<rawPdf> openRevision(std::shared_ptr<const DocumentSource> source, const RevisionSpan& span) {
    auto pdf = std::make_unique<rawPdf>(std::move(source));
    if (pdf->parse(span.startxref) != 0) return nullptr;
    return pdf;
}

}  // namespace Norvik::veloris::verify
