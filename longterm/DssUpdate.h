#pragma once
// The incremental update that stores validation data in a document: the
// catalog's /DSS (ETSI EN 319 142-1, 5.4.2) with /Certs, /OCSPs and /CRLs,
// each item a stream of its DER; what an earlier /DSS lists is kept (and
// its /VRI), so every revision's data stays reachable. A document below PDF
// 2.0 gets the developer extension /ESIC in the catalog's /Extensions, as
// readers of that version expect for a /DSS. Nothing else is changed.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pdf/document/rawPdf.h"
#include "verify/SignedDataCheck.h"

namespace Norvik::veloris::longterm {

// The update's bytes, to be appended behind the document pdf was read
// from, or why it cannot be made.
std::variant<std::vector<std::uint8_t>, std::string> dssUpdate(const rawPdf& pdf, const verify::ValidationData& added);

}  // namespace Norvik::veloris::longterm
