#pragma once
// The verification of every signature and document timestamp of one PDF,
// in every revision, as both front ends ask for it, in these steps
// (DocumentVerifier::run):
//
//   1. the newest revision is read through the document model (positioned
//      reads; the file is never held whole), and where each revision ends;
//      revisions the cross-reference chain does not show but a signature
//      ends at (behind "startxref N %%EOF") are added;
//   2. the revisions are read oldest first, each revision's signature fields
//      collected (once per signature dictionary, with every field that
//      names it), and each update compared with the revision before it
//      (verify/DocumentChanges.h);
//   3. when the model met damage (a revision it cannot read, an entry that
//      does not lead to its object), signature dictionaries it cannot reach
//      are found by their bytes (verify/SignatureScan.h) and reported too:
//      their integrity is checked over their ranges, and what could not be
//      judged is said;
//   4. each signature's /ByteRange is checked against the file and its
//      revision, and its bytes are fed to the signature check by
//      positioned reads;
//   5. document timestamps are validated first, newest first, so that the
//      time of each valid one proves the existence of the revisions before
//      it; then the signatures; each gets its field, revision, coverage and
//      level;
//   6. the changes made after each are judged by its rules;
//   7. visible signatures get their page.
//
// The rules for later changes: a certification's DocMDP permissions
// (ISO 32000-1, 12.8.2.2; /DSS and document timestamps are always allowed,
// ETSI EN 319 142-1 5.4), FieldMDP locks (12.8.2.4), and otherwise: later
// signatures, /DSS data, document timestamps, form filling and annotations
// (comments) allowed, anything else not. Pages added or removed after a
// signature make it INVALID (FORMAT_FAILURE): a reader shows another
// document. Another change not allowed after a signature that is otherwise
// valid makes it INDETERMINATE SIG_CONSTRAINTS_FAILURE: what it signed is
// no longer what a reader shows. Bytes behind the last revision that no
// signature covers and no update explains count as such a change, in the
// revision after the last. An annotation drawn over a signed page's content
// is allowed with a warning.
//
// Nothing is written; malformed input ends in a report with reasons.

#include <memory>
#include <string>

#include "pdf/document/DocumentSource.h"
#include "token/TrustedCertStore.h"
#include "verify/SignatureReport.h"
#include "verify/SignatureValidation.h"

namespace Norvik::veloris::verify {

// The report of the document in source, named `name` in it. anchors: the
// trusted CA certificates.
FileReport verifyDocument(std::shared_ptr<const DocumentSource> source, const std::string& name,
                          const TrustedCertStore& anchors, const ValidationSettings& settings);

// The same for a file, read by positioned reads; not readable when it
// cannot be opened.
FileReport verifyFile(const std::string& path, const TrustedCertStore& anchors, const ValidationSettings& settings);

}  // namespace Norvik::veloris::verify
