#pragma once
// The verification of every signature and document timestamp of one PDF,
// in every revision, as both front ends ask for it:
//
//   1. the revisions are read oldest first through the document model
//      (positioned reads; the file is never held whole), each revision's
//      signature fields collected, and each update compared with the
//      revision before it (verify/DocumentChanges.h);
//   2. each signature's /ByteRange is checked against the file and its
//      revision, and its bytes are fed to the signature check by
//      positioned reads;
//   3. document timestamps are validated first, newest first, so that the
//      time of each valid one proves the existence of the revisions before
//      it; then the signatures;
//   4. each entry gets its field, revision, coverage, the changes made
//      after it with the verdict of its rules, and its level.
//
// The rules for later changes: a certification's DocMDP permissions
// (ISO 32000-1, 12.8.2.2; /DSS and document timestamps are always allowed,
// ETSI EN 319 142-1 5.4), FieldMDP locks (12.8.2.4), and otherwise: later
// signatures, /DSS data, document timestamps, form filling and annotations
// allowed, anything else not. A change not allowed after a signature that
// is otherwise valid makes it INDETERMINATE SIG_CONSTRAINTS_FAILURE: what
// it signed is no longer what a reader shows. Bytes behind the last
// revision that no signature covers and no update explains count as such a
// change, in the revision after the last.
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
