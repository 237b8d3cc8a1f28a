// A whole PDF as the verification reads it: every revision, every signature
// field and document timestamp, the byte ranges, the /DSS, the changes of
// each update. Offline, with an empty trust store and a fixed validation
// time; every input must end in a report, never in a crash or a hang.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pdf/document/DocumentSource.h"
#include "token/TrustedCertStore.h"
#include "verify/DocumentVerification.h"
#include "verify/ReportJson.h"

namespace verify = Norvik::veloris::verify;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Norvik::TrustedCertStore anchors;
    verify::ValidationSettings settings;
    settings.at = 1'767'225'600;  // 2026-01-01
    auto source = std::make_shared<Norvik::veloris::MemorySource>(std::vector<std::uint8_t>(data, data + size));
    const verify::FileReport report = verify::verifyDocument(std::move(source), "fuzz.pdf", anchors, settings);
    for (const verify::SignatureReport& signature : report.signatures) {
        // Valid would need a trust anchor, and there is none.
        if (signature.indication == verify::Indication::Valid) std::abort();
        if (signature.revision < 1 || signature.revision > report.revisions) std::abort();
    }
    if (report.readable != report.problem.empty()) std::abort();
    if (verify::reportJson({report}).empty()) std::abort();
    return 0;
}
