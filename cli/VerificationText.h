#pragma once
// veloris-verify's readable report: per file a line, per signature a
// headline with the verdict and a few indented lines (signer, certificate,
// time, format, coverage, changes after signing, problems).

#include <string>

#include "verify/SignatureReport.h"

namespace Norvik::veloris::cli {

// The report of one file, ending with a line break.
std::string readableReport(const verify::FileReport& file);

}  // namespace Norvik::veloris::cli
