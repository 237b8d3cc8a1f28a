#pragma once
// The machine-readable verification report: one JSON array with an object
// per file, keys always present and always in this order (values as in
// verify/SignatureReport.h; times ISO 8601 in UTC, or null):
//
// [
//   {
//     "file": "vertrag.pdf",
//     "readable": true,                      // could be read as a PDF
//     "signatures": [                        // in document order
//       {
//         "field": "Signature1",
//         "kind": "signature",               // or "document-timestamp"
//         "subfilter": "ETSI.CAdES.detached",
//         "revision": 2,                     // 1 = the first revision
//         "signer": {"common_name": "…", "subject": "CN=…,O=…,C=DE",
//                    "issuer": "CN=…", "serial": "0x1001"},
//         "indication": "valid",             // "invalid", "indeterminate"
//         "subindication": "",               // ETSI EN 319 102-1, e.g. "HASH_FAILURE"; "" when valid
//         "integrity": true,
//         "covers_whole_document": true,
//         "changes_after": [{"revision": 3, "kind": "annotation", "allowed": true}],
//                                            // kind: signature, dss, document-timestamp,
//                                            // form-fill, annotation, other
//         "trusted": true,
//         "revocation": "good",              // "revoked", "unknown", "not-checked"
//         "claimed_time": "2025-03-01T09:30:00Z",
//         "timestamp_time": null,
//         "level": "B-B"                     // "B-T", "B-LT", "B-LTA", "none"
//       }
//     ]
//   }
// ]

#include <string>
#include <vector>

#include "verify/SignatureReport.h"

namespace Norvik::veloris::verify {

// The report of every file, ending with a line feed.
std::string reportJson(const std::vector<FileReport>& files);

}  // namespace Norvik::veloris::verify
