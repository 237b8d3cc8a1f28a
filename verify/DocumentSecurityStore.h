#pragma once
// The validation data a PDF carries in its catalog's /DSS (ETSI EN 319 142-1,
// 5.4.2): the streams of /Certs, /OCSPs and /CRLs, and those the /VRI
// entries name, decoded; each stream once.

#include "pdf/document/rawPdf.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::verify {

// What the /DSS of the document holds; empty when there is none.
ValidationData documentSecurityStore(const rawPdf& pdf);

}  // namespace Norvik::veloris::verify
