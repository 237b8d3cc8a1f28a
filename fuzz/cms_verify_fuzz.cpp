// A PDF signature's /Contents as the verification reads it: the first octet
// picks the SubFilter (CAdES, PKCS #7 detached, PKCS #7 SHA-1, RFC 3161
// document timestamp, one not supported), the rest is the CMS with whatever
// follows it, over fixed signed bytes ("ranges", as the seeds sign them).
// Offline, with an empty trust store; every input must end in a report.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "token/TrustedCertStore.h"
#include "verify/ReportJson.h"
#include "verify/SignatureValidation.h"

namespace verify = Norvik::veloris::verify;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::array<const char*, 5> subFilters{"ETSI.CAdES.detached", "adbe.pkcs7.detached", "adbe.pkcs7.sha1",
                                                       "ETSI.RFC3161", "adbe.x509.rsa_sha1"};
    static const Norvik::TrustedCertStore anchors;
    static constexpr std::array<std::uint8_t, 6> signedBytes{'r', 'a', 'n', 'g', 'e', 's'};
    verify::ValidationSettings settings;
    settings.at = 1'767'225'600;  // a fixed validation time: 2026-01-01
    verify::ValidationSession session(anchors, {}, settings);
    verify::SignatureInput input;
    input.subFilter = subFilters[data[0] % subFilters.size()];
    input.contents = std::span<const std::uint8_t>(data + 1, size - 1);
    input.signedBytes = verify::bytesInMemory(signedBytes);
    const verify::SignatureValidation result = session.validate(input);
    // Valid would need a trust anchor, and there is none.
    if (result.report.indication == verify::Indication::Valid) std::abort();
    const std::string json = verify::reportJson({{"fuzz.pdf", true, {result.report}}});
    if (json.empty()) std::abort();
    return 0;
}
