/*
 * Opens and parses the signed source, picks the steps for the level, and builds each update in
 * memory. Each update is built on the source plus the updates before it, chained through
 * AppendedSource. A validation-data step reparses that chain; a timestamp step hands the chain to
 * documentTimestampUpdate. Only after every step has succeeded is the original file copied into an
 * atomic writer, the updates appended in order, and the writer committed, so an earlier return
 * leaves the target untouched. Each failure is logged and returned with a kind that sorts it by
 * cause.
 */
#include "longterm/LongTermExtension.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "infra/LogStream.h"
#include "longterm/AppendedSource.h"
#include "longterm/DocumentTimestamp.h"
#include "longterm/DssUpdate.h"
#include "longterm/ValidationDataCollector.h"
#include "pdf/document/rawPdf.h"
#include "verify/SignatureFields.h"
#include "verify/SignatureValidation.h"

namespace Norvik::veloris::longterm {

namespace {

enum class Step { DocumentTimestamp, ValidationData };

ExtensionOutcome failed(ExtensionOutcome::Kind kind, std::string message) {
    logError("velorisPdf: ", message);
    return ExtensionOutcome{kind, std::move(message), {}};
}

// Whether some signature has neither a signature timestamp nor a document
// timestamp after it: B-LT builds on B-T.
bool needsTimestampFirst(const std::vector<verify::SignatureField>& fields) {
    for (const verify::SignatureField& field : fields)
        if (verify::formatOf(field.subFilter) == verify::SignatureFormat::DocumentTimestamp) return false;
    const verify::Bytes nothing;
    const verify::SignedBytes none = verify::bytesInMemory(nothing);
    for (const verify::SignatureField& field : fields) {
        const verify::SignatureFormat format = verify::formatOf(field.subFilter);
        if (format == verify::SignatureFormat::Unsupported) continue;
        // The signed data is checked over empty bytes, because only its list of signature
        // timestamps is read here.
        if (verify::checkSignedData(field.contents, &none, {}).signatureTimestamps.empty()) return true;
    }
    return false;
}

std::vector<Step> stepsFor(Level level, bool timestampFirst) {
    std::vector<Step> steps;
    // For example, B-LTA with an untimestamped signature gives the steps timestamp, validation
    // data, timestamp. B-LT with a signature that is already timestamped gives validation data
    // alone.
    if (level == Level::BT) return {Step::DocumentTimestamp};
    if (timestampFirst) steps.push_back(Step::DocumentTimestamp);
    steps.push_back(Step::ValidationData);
    if (level == Level::BLTA) steps.push_back(Step::DocumentTimestamp);
    return steps;
}

std::unique_ptr<rawPdf> parsed(std::shared_ptr<const DocumentSource> source) {
    auto pdf = std::make_unique<rawPdf>(std::move(source));
    // Any nonzero parse status counts as no document.
    if (pdf->parse() != 0) return nullptr;
    return pdf;
}

}  // namespace

std::optional<Level> levelNamed(std::string_view name) {
    for (const Level level : {Level::BB, Level::BT, Level::BLT, Level::BLTA})
        if (verify::nameOf(level) == name) return level;
    return std::nullopt;
}

ExtensionOutcome extendDocument(const ExtensionOrder& order, const TrustedCertStore& anchors) {
    using Kind = ExtensionOutcome::Kind;
    // B-B and any other level fail as Usage before the file is opened.
    if (order.level != Level::BT && order.level != Level::BLT && order.level != Level::BLTA)
        return failed(Kind::Usage, "a signed document can be extended to B-T, B-LT or B-LTA");
    int error = 0;
    std::shared_ptr<const FileSource> file = FileSource::open(order.source, &error);
    if (!file) return failed(Kind::Document, "cannot open " + order.source + ": " + std::strerror(error));
    std::unique_ptr<rawPdf> pdf = parsed(file);
    if (!pdf) return failed(Kind::Document, order.source + " cannot be read as a PDF");
    if (pdf->encrypted) return failed(Kind::Document, order.source + " is encrypted; it is not extended");
    const std::vector<verify::SignatureField> fields = verify::signatureFields(*pdf);
    if (fields.empty()) return failed(Kind::Document, order.source + " holds no signature to extend");

    const std::vector<Step> steps = stepsFor(order.level, needsTimestampFirst(fields));
    const bool stamps = std::ranges::find(steps, Step::DocumentTimestamp) != steps.end();
    // A server is demanded only when some step stamps, so B-LT on a document that already has a
    // timestamp needs none.
    if (stamps && !order.timestamp)
        return failed(Kind::Usage, std::string(verify::nameOf(order.level)) + " for " + order.source +
                                       " needs a timestamp server: give --tsa or set TsaUrl");
    logMessage("velorisPdf: extending ", order.source, " to ", verify::nameOf(order.level));

    // Each step wraps current in one more AppendedSource; the file itself is never written to.
    std::shared_ptr<const DocumentSource> current = file;
    std::vector<std::vector<std::uint8_t>> updates;
    for (const Step step : steps) {
        std::vector<std::uint8_t> update;
        if (step == Step::DocumentTimestamp) {
            auto made = documentTimestampUpdate(current, *order.timestamp);
            if (std::string* problem = std::get_if<std::string>(&made)) return failed(Kind::Service, *problem);
            update = std::move(std::get<std::vector<std::uint8_t>>(made));
        } else {
            // The chain is reparsed at every step, so the collector sees what earlier steps
            // appended, such as a document timestamp added just before at B-LT.
            std::unique_ptr<rawPdf> now = parsed(current);
            if (!now) return failed(Kind::Document, order.source + " cannot be read as a PDF after its update");
            auto collected = collectDocumentValidationData(*now, anchors, std::time(nullptr));
            if (CollectionFailure* failure = std::get_if<CollectionFailure>(&collected))
                return failed(Kind::Service, failure->message);
            const verify::ValidationData& added = std::get<verify::ValidationData>(collected);
            logMessage("velorisPdf: validation data added: ", added.certificates.size(), " certificate(s), ",
                       added.ocspResponses.size(), " OCSP answer(s), ", added.crls.size(), " CRL(s)");
            // Nothing new: the /DSS holds all of it already.
            if (added.certificates.empty() && added.ocspResponses.empty() && added.crls.empty()) continue;
            // The /DSS update is built on this same parse, so it extends the latest catalog and
            // /DSS.
            auto made = dssUpdate(*now, added);
            if (std::string* problem = std::get_if<std::string>(&made)) return failed(Kind::Document, *problem);
            update = std::move(std::get<std::vector<std::uint8_t>>(made));
        }
        // A copy is kept for the final write, and the moved original becomes the tail of the next
        // source.
        updates.push_back(update);
        current = std::make_shared<AppendedSource>(current, std::move(update));
    }

    // The source's bytes are copied from its descriptor, from offset 0 over the size it had when
    // opened. A short copy while the writer's status is still good means the file shrank; a
    // failing writer is left for commit to report.
    AtomicFileWriter output(order.target, order.existingTarget);
    // A document that shrank while it was read is not written short.
    if (output.appendFrom(file->descriptor(), 0, file->size()) != file->size() && output.status().ok())
        return failed(Kind::Document, order.source + " changed while it was read");
    for (const std::vector<std::uint8_t>& update : updates) output.append(update);
    const WriteResult written = output.commit();
    if (!written.ok()) {
        // EEXIST is reported as an existing target; any other error names the writer step that
        // failed.
        if (written.error == EEXIST)
            return failed(Kind::Output, order.target + " exists already (--force replaces it)");
        return failed(Kind::Output, "cannot write " + order.target + ": cannot " + written.step + ": " +
                                        std::strerror(written.error));
    }
    logMessage("velorisPdf: written ", order.target, " (", verify::nameOf(order.level), ")");
    return ExtensionOutcome{Kind::Extended, {}, order.target};
}

}  // namespace Norvik::veloris::longterm
