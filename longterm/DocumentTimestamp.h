#pragma once
// The update of a document timestamp (PAdES B-LTA; ISO 32000-2, 12.8.5): an
// invisible signature field whose dictionary has /Type /DocTimeStamp and
// /SubFilter /ETSI.RFC3161, its /Contents an RFC 3161 token of the
// timestamp server over the SHA-256 digest of its byte ranges.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pdf/document/DocumentSource.h"
#include "signing/TimestampClient.h"

namespace Norvik::veloris::longterm {

// The update's bytes, to be appended behind source, or why there are none
// (the timestamp client's words for a server failure).
std::variant<std::vector<std::uint8_t>, std::string> documentTimestampUpdate(std::shared_ptr<const DocumentSource> source,
                                                                             const signing::TimestampServer& server);

}  // namespace Norvik::veloris::longterm
