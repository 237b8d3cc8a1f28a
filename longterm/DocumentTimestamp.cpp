/*
 * Builds the bytes of one document-timestamp update on top of source. The engine prepares the
 * update with an empty placeholder, its byte ranges are digested, the timestamp server signs that
 * digest, and the returned token is embedded into the placeholder. A failure at any step returns a
 * message instead of bytes.
 */
#include "longterm/DocumentTimestamp.h"

#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "pdf/update/ByteRangeDigest.h"
#include "pdf/update/SigImageObject.h"
#include "pdf/syntax/NumberText.h"

namespace Norvik::veloris::longterm {

std::variant<std::vector<std::uint8_t>, std::string> documentTimestampUpdate(std::shared_ptr<const DocumentSource> source,
                                                                             const signing::TimestampServer& server) {
    SigningRequest request;
    request.qualified = false;
    request.documentTimestamp = true;
    request.hashAlgorithm = engineSha256;
    // The span is twice kTimestampRoom plus two; for example, a room of 10 bytes gives a span of
    // 22.
    request.contentsSpan = 2 * signing::kTimestampRoom + 2;
    PreparedUpdate prepared;
    const int status = prepareUpdate(source, SignatureParameters{}, request, vlpdf::SigImageObject::defaultInstance(),
                                     prepared);
    if (status != PDF_OK)
        return "the document timestamp cannot be prepared (engine status " + intText(status) + ")";
    // The digest is taken over source together with the prepared update, so a source that cannot
    // be read through to its end yields none.
    const std::optional<std::vector<std::uint8_t>> digest = updateDigest(*source, prepared);
    if (!digest) return std::string("the document cannot be read to its end for the document timestamp");
    std::variant<signing::TimestampToken, signing::TimestampFailure> token =
        signing::requestTimestampOverDigest(server, *digest);
    if (const signing::TimestampFailure* failure = std::get_if<signing::TimestampFailure>(&token))
        return failure->reason;
    // Embedding fails when the token's DER is larger than the placeholder reserved in the request.
    if (embedSignature(prepared, std::get<signing::TimestampToken>(token).der) != PDF_OK)
        return "the token of " + server.url + " does not fit the document timestamp's placeholder";
    logMessage("velorisPdf: document timestamp of ", std::get<signing::TimestampToken>(token).time, " added");
    return std::move(prepared.bytes);
}

}  // namespace Norvik::veloris::longterm
