#pragma once
// What an incremental update changed, compared object by object with the
// revision before it: the objects whose cross-reference entries differ are
// read in both revisions and compared as values (references by number,
// stream data byte by byte), and every real difference is put into one of
// the kinds a signature may or may not allow (ISO 32000-1, 12.8.2.2;
// ETSI EN 319 142-1, 5.4): another signature, DSS data, a document
// timestamp, form filling, annotations, or anything else.
//
// Objects are judged by what they are (a page, a field, a widget, an
// annotation, a signature dictionary, the catalog, the form, the /DSS) and
// by what points to them: an appearance stream rewritten for a widget
// belongs to that widget's change. A new object counts only through the
// change that makes the document point to it; a new object nothing points
// to changes nothing a reader shows. Changes to the document information
// dictionary are metadata and not reported. The structure tree (tagged
// PDF: /StructTreeRoot and what it holds, a page's /StructParents) changes
// along with what an update adds: its changes count as that (an annotation,
// a filled field, a signature), and alone as an annotation's.
//
// Pages added to or removed from the page tree are a change of their own
// kind. An annotation added or moved after signing that draws over a page
// with content is reported with a warning: covering signed content is how
// a "hide" shadow attack changes what a reader sees without changing what
// was signed.

#include <string>
#include <vector>

#include "pdf/document/rawPdf.h"
#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

struct DocumentChange {
    ChangeKind kind = ChangeKind::Other;
    std::string field;        // the field filled or signed (full name); empty for other kinds
    std::string description;  // in English words: "annotation /Text added", "page content changed"
    std::string warning;      // "annotation /FreeText added over the content of page 1"; empty: none
};

// The changes of the update that turned `before` into `after` (two
// revisions of one file, the older first); each kind and field once.
std::vector<DocumentChange> changesBetween(const rawPdf& before, const rawPdf& after);

}  // namespace Norvik::veloris::verify
