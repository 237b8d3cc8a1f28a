#pragma once
// The revisions of a PDF as a verifier counts them: the original document
// and each incremental update appended to it (ISO 32000-1, 7.5.6), oldest
// first, each with the startxref from which the document model reads the
// document as that revision saw it and the offset where its bytes end.
//
// A cross-reference section is not always a revision of its own: a
// linearized file's first-page section and its main section make one, and
// neither is named by a "startxref … %%EOF" of its own. A section whose end
// cannot be found joins the older sections it is chained to, and such a
// revision ends at the first "%%EOF" behind its last section.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf/document/rawPdf.h"

namespace Norvik::veloris::verify {

struct RevisionSpan {
    std::int64_t startxref = 0;  // the document model reads the revision from here
    std::uint64_t end = 0;       // bytes [0, end) of the file are this revision
};

// The revisions of the document that newest has read (parse() done), oldest
// first; never empty for a parsed document.
std::vector<RevisionSpan> revisionSpans(const rawPdf& newest);

// A revision the cross-reference chain does not show (a chain cut short by
// a /Prev that names no section, a full table written without /Prev) but
// whose bytes end at `end` with "startxref N %%EOF" and the end of line
// behind it: none when they do not.
std::optional<RevisionSpan> revisionEndingAt(const rawPdf& pdf, std::uint64_t end);

// The document as revision `span` saw it; null when it cannot be read.
std::unique_ptr<rawPdf> openRevision(std::shared_ptr<const DocumentSource> source, const RevisionSpan& span);

}  // namespace Norvik::veloris::verify
