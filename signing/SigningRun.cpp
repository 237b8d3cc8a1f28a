#include "signing/SigningRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "cms/SignatureTimestamp.h"
#include "cms/VelorisClientSigner.h"
#include "infra/AtomicFile.h"
#include "infra/LogStream.h"
#include "pdf/PdfStatus.h"
#include "pdf/SignatureFields.h"
#include "pdf/SigningFacade.h"
#include "pdf/document/DocumentSource.h"
#include "pdf/update/ByteRangeDigest.h"
#include "pdf/update/SigImageObject.h"
#include "render/ArchivalConversion.h"
#include "render/PageRendering.h"
#include "seal/ImageCodec.h"
#include "signing/ConversionGuard.h"
#include "signing/DocumentCopy.h"
#include "signing/SealAppearance.h"
#include "signing/SealFile.h"
#include "signing/SealPlacement.h"
#include "signing/SignatureFieldList.h"
#include "signing/TimestampClient.h"
#include "token/CardCertificates.h"
#include "token/Pkcs11ModulePath.h"

namespace Norvik::veloris::signing {

namespace {

const std::string kRule = "velorisPdf: " + std::string(40, '=');

SigningOutcome outcomeOf(OutcomeKind kind, std::string path = {}, std::string detail = {}, int code = 0) {
    SigningOutcome outcome;
    outcome.kind = kind;
    outcome.path = std::move(path);
    outcome.detail = std::move(detail);
    outcome.code = code;
    return outcome;
}

SigningOutcome cardOutcome(OutcomeKind kind, cms::SigningFailure failure, unsigned long returnValue = 0) {
    SigningOutcome outcome = outcomeOf(kind);
    outcome.cardFailure = failure;
    outcome.cardReturnValue = returnValue;
    return outcome;
}

// The signer's last failure with what the card said about it.
SigningOutcome cardOutcome(OutcomeKind kind, cms::VelorisClientSigner& signer) {
    SigningOutcome outcome = cardOutcome(kind, signer.lastFailure(), signer.lastReturnValue());
    outcome.pinState = signer.token().pinStateAfterRefusal();
    return outcome;
}

// Each module file tried, where its name came from and the loader's reason,
// in the log and in the outcome: "not loadable" alone helps nobody.
SigningOutcome moduleFailure(const std::vector<ModuleCandidate>& modules, const acPKCS11& token) {
    std::string tried;
    for (const ModuleCandidate& module : modules) {
        std::string reason = "not tried";
        for (const ModuleLoadFailure& failure : token.moduleLoadFailures())
            if (failure.path == module.path) reason = failure.reason;
        logError("velorisPdf: PKCS#11 module ", module.path, " (", module.origin, ") could not be loaded: ", reason);
        if (!tried.empty()) tried += "; ";
        tried += module.path + " (" + module.origin + "): " + reason;
    }
    SigningOutcome outcome = outcomeOf(OutcomeKind::moduleNotLoaded, {}, tried);
    outcome.cardFailure = cms::SigningFailure::NoModule;
    return outcome;
}

SigningOutcome sessionFailure(cms::VelorisClientSigner& signer, const std::vector<ModuleCandidate>& modules) {
    if (signer.token().lastFailure() == TokenFailure::NotLoaded) return moduleFailure(modules, signer.token());
    return cardOutcome(OutcomeKind::cardUnavailable,
                       cms::signingFailureOf(signer.token().lastFailure(), signer.token().lastReturnValue(),
                                             cms::TokenStep::Session),
                       signer.token().lastReturnValue());
}

bool isQualified(SignatureKind kind) { return kind == SignatureKind::qualified; }

std::vector<std::string> pathsOf(const std::vector<ModuleCandidate>& modules) {
    std::vector<std::string> paths;
    for (const ModuleCandidate& module : modules) paths.push_back(module.path);
    return paths;
}

// The seal's corners: given in percent, or where the window would put it.
std::optional<SigningOutcome> placeSeal(const SignatureOrder& order, const Settings& settings,
                                        SealDescriptor& seal) {
    const SealOrder& sealOrder = *order.seal;
    seal.positionType = 0;
    seal.page = sealOrder.page;
    if (sealOrder.corners) {
        const PercentRect& r = *sealOrder.corners;
        seal.x = r[0];
        seal.y = r[1];
        seal.w = r[2];
        seal.h = r[3];
        return std::nullopt;
    }
    const std::optional<PagePixels> page = pagePixels(order.source, sealOrder.page);
    if (!page) return outcomeOf(OutcomeKind::preparationFailed, order.source, {}, PDFPAGE_ERROR);
    const std::optional<RgbBitmap> picture = decodePicture(seal.background);
    if (!picture) return outcomeOf(OutcomeKind::preparationFailed, order.source, {}, PDFSEAL_ERROR);
    const WindowPlacement placement{settings.signature.xpos, settings.signature.ypos, settings.signature.zoom};
    const PercentCorners corners = placeSealLikeWindow(*page, picture->width, picture->height, placement);
    seal.x = corners.left;
    seal.y = corners.bottom;
    seal.w = corners.right;
    seal.h = corners.top;
    return std::nullopt;
}

// In a prepared field the seal takes the field's rectangle (in points).
void placeSealInField(const SignatureFieldInfo& field, SealDescriptor& seal) {
    seal.positionType = 1;
    seal.page = field.page;
    seal.x = field.rect[0];
    seal.y = field.rect[1];
    seal.w = field.rect[2];
    seal.h = field.rect[3];
}

SigningOutcome writeFailure(const std::string& target, const WriteResult& written) {
    const std::string reason = "cannot " + written.step + ": " + std::strerror(written.error);
    logError("velorisPdf: Could not write file: ", target, ": ", reason);
    if (written.error == EEXIST) return outcomeOf(OutcomeKind::targetExists, target);
    return outcomeOf(OutcomeKind::writeFailed, target, reason, written.error);
}

// The card's CMS with the server's token as the SignerInfo's unsigned
// attribute, or the outcome saying why there is none.
std::variant<std::vector<std::uint8_t>, SigningOutcome> addTimestamp(const TimestampServer& server,
                                                                     const std::vector<std::uint8_t>& cmsDer) {
    const auto timestampFailure = [&server](std::string reason) {
        logError("velorisPdf: ", reason);
        return outcomeOf(OutcomeKind::timestampFailed, server.url, std::move(reason));
    };
    const std::optional<std::vector<std::uint8_t>> signatureValue = cms::signatureValueOf(cmsDer);
    if (!signatureValue) return timestampFailure("the signature value cannot be found in the CMS");
    std::variant<TimestampToken, TimestampFailure> token = requestTimestamp(server, *signatureValue);
    if (const TimestampFailure* problem = std::get_if<TimestampFailure>(&token)) return timestampFailure(problem->reason);
    std::optional<std::vector<std::uint8_t>> stamped = cms::withSignatureTimestamp(cmsDer, std::get<TimestampToken>(token).der);
    if (!stamped) return timestampFailure("the timestamp token cannot be added to the CMS");
    return std::move(*stamped);
}

}  // namespace

std::optional<std::string> moduleFromEnvironment() { return pkcs11ModuleFromEnvironment(); }

SigningRun::SigningRun(const Settings& settings, std::shared_ptr<PinPrompt> prompt, SigningObserver& observer)
    : settings_(settings), prompt_(std::move(prompt)), observer_(observer) {}

SigningRun::~SigningRun() = default;

// A signer of its own for each signature, as the window makes one; in a
// batch the first one is kept with its session.
cms::VelorisClientSigner& SigningRun::signerFor(const SignatureOrder& order,
                                                std::unique_ptr<cms::VelorisClientSigner>& own) {
    if (keepCard_ && keptSigner_) return *keptSigner_;
    modules_ = pkcs11ModuleChoice(settings_.tokenModule, order.module);
    own = std::make_unique<cms::VelorisClientSigner>(order.slot, isQualified(order.kind), std::vector<std::uint8_t>{},
                                                     pathsOf(modules_));
    own->setPinPrompt(prompt_);
    if (!keepCard_) return *own;
    own->token().keepSessionOpen(true);
    keptSigner_ = std::move(own);
    return *keptSigner_;
}

SigningOutcome SigningRun::listSigners(SignatureKind kind, const std::optional<std::string>& module) {
    const std::vector<ModuleCandidate> modules = pkcs11ModuleChoice(settings_.tokenModule, module);
    cms::VelorisClientSigner signer(0, isQualified(kind), {}, pathsOf(modules));
    signer.setPinPrompt(prompt_);
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots)) return sessionFailure(signer, modules);
    SigningOutcome outcome;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const slCertificate certificate = signer.GetCertificate(static_cast<int>(i));
        outcome.signers.push_back(cms::signerListEntry(certificate));
        outcome.signerNames.push_back(certificate.commonName());
    }
    if (slots.empty()) return outcomeOf(OutcomeKind::noCard);
    return outcome;
}

SigningOutcome SigningRun::sign(const SignatureOrder& order) {
    const bool qualified = isQualified(order.kind);
    const std::string& source = order.source;
    const std::string& target = order.target;
    const ExistingTarget existing = order.existingTarget;

    // Everything that can be checked without the card comes first, so a
    // wrong argument never costs a PIN entry (or a qualified card's
    // signature counter): the output file can be made, the seal loads, the
    // document prepares. The temporary output file is created right away.
    if (existing == ExistingTarget::Keep && ::access(target.c_str(), F_OK) == 0)
        return outcomeOf(OutcomeKind::targetExists, target);
    AtomicFileWriter output(target, existing);
    if (const WriteResult& opened = output.status(); !opened.ok()) return writeFailure(target, opened);
    SealDescriptor seal;
    if (order.seal) {
        std::variant<SealDescriptor, SigningOutcome> loaded = loadSealFile(order.seal->path);
        if (SigningOutcome* problem = std::get_if<SigningOutcome>(&loaded)) return std::move(*problem);
        seal = std::move(std::get<SealDescriptor>(loaded));
    }
    settings_.dump();
    SigningOutcome notes;  // what the person should hear of a successful run
    // A signed or certified document is never converted (the conversion
    // would destroy its signatures), whoever asked for it.
    std::optional<ConversionGuard> conversionGuard;
    if (order.convert) {
        conversionGuard.emplace(source);
        if (std::optional<SigningOutcome> refused = conversionGuard->refusal()) return std::move(*refused);
    }

    SigningRequest request;
    request.kind = qualified ? 2 : 1;
    request.hashAlgorithm = engineSha256;
    request.qualified = qualified;
    if (order.timestamp) request.contentsSpan = kDefaultContentsSpan + 2 * kTimestampRoom;
    request.timestamped = order.timestamp.has_value();
    request.field = order.field.value_or("");

    // The document's bytes are the start of the signed file and of its first
    // byte range: they are copied into the output and digested at once, on
    // two threads of their own, while the card is asked for its
    // certificate and the update is prepared. (The archival copy is made
    // after the card was found, as it takes a while.)
    SigningInput converted;  // the archival copy, removed when the run ends
    std::unique_ptr<FileSource> document;
    std::unique_ptr<DocumentCopy> copy;
    const auto openDocument = [&](const std::string& path) -> std::optional<SigningOutcome> {
        int error = 0;
        document = FileSource::open(path, &error);
        if (!document) return outcomeOf(OutcomeKind::documentUnreadable, source, std::strerror(error));
        copy = std::make_unique<DocumentCopy>(*document, output, request.hashAlgorithm);
        return std::nullopt;
    };
    // A prepared field that cannot take this signature is refused before
    // the card is asked; its rectangle is where the seal goes.
    std::optional<SignatureFieldInfo> field;
    const auto checkField = [&]() -> std::optional<SigningOutcome> {
        if (!order.field) return std::nullopt;
        const std::shared_ptr<const DocumentSource> shared(std::shared_ptr<const DocumentSource>(), document.get());
        const FieldCheck check =
            checkSignatureField(shared, *order.field, FieldSignatureTerms{qualified, order.reason, request.timestamped});
        if (std::optional<SigningOutcome> refused = fieldRefusal(check, *order.field, source)) return refused;
        field = check.field;
        logMessage("velorisPdf: Signing into the field \"", *order.field, "\" on page ", field->page);
        return std::nullopt;
    };
    if (!order.convert) {
        if (std::optional<SigningOutcome> problem = openDocument(source)) return std::move(*problem);
        if (std::optional<SigningOutcome> refused = checkField()) return std::move(*refused);
    }

    std::unique_ptr<cms::VelorisClientSigner> ownSigner;
    cms::VelorisClientSigner& signer = signerFor(order, ownSigner);
    signer.setQualified(qualified);  // a kept signer may come from another order
    logMessage("velorisPdf: Enumerate card slots");
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots)) return sessionFailure(signer, modules_);
    if (slots.empty()) return outcomeOf(OutcomeKind::noCard);
    if (order.slot < 0 || static_cast<std::size_t>(order.slot) >= slots.size()) {
        SigningOutcome outcome = outcomeOf(OutcomeKind::noSuchSigner, {}, {}, order.slot);
        outcome.count = static_cast<int>(slots.size());
        return outcome;
    }
    const slCertificate certificate = signer.GetCertificate(order.slot);
    if (certificate.empty()) return cardOutcome(OutcomeKind::certificateUnreadable, signer);

    // The chain the signature will carry, read while the document is still
    // being copied: only the signature itself has to wait for the digest.
    if (order.extraCaFile) signer.addTrustedCertificates(*order.extraCaFile);
    addCardCaCertificates(signer.token(), order.slot);

    logMessage("velorisPdf: Start preparing ", source);
    logMessage(kRule);
    const SignatureParameters parameters(certificate.commonName(), order.location, order.reason, "");

    if (order.convert) {
        ConversionProgress progress;
        progress.pageStarted = [this](int page, int pages) { observer_.convertingPage(page, pages); };
        progress.stopRequested = [this] { return observer_.cancelRequested(); };
        converted = convertForSigning(source, order.dpi.value_or(settings_.signature.dpi), progress);
        if (converted.error == SigningInputError::stopped) return outcomeOf(OutcomeKind::cancelled);
        if (!converted.ok()) return outcomeOf(OutcomeKind::conversionFailed, source, describe(converted.error));
        if (openDocument(converted.converted->path()))
            return outcomeOf(OutcomeKind::conversionFailed, source, describe(SigningInputError::convertedUnreadable));
        conversionGuard->countLosses(*document, notes);
        if (std::optional<SigningOutcome> refused = checkField()) return std::move(*refused);
    }

    // The update needs only the end of the document and the objects it
    // changes: it is ready long before a large document is copied.
    vlpdf::SigImageObject appearance = vlpdf::SigImageObject::defaultInstance();
    // A field without area shows no seal: the signature is invisible there.
    const bool showSeal = order.seal && (!field || hasArea(field->rect));
    if (order.seal && !showSeal) {
        notes.sealNotShown = true;
        notes.field = *order.field;
    }
    if (showSeal) {
        logMessage("velorisPdf: Visible Signature");
        if (field) {
            placeSealInField(*field, seal);
        } else if (std::optional<SigningOutcome> problem = placeSeal(order, settings_, seal)) {
            return std::move(*problem);
        }
        logVisibleSignature(parameters, seal);
        try {
            // Drawn once: the same picture tells whether its texts fit.
            const SealPicture picture = renderSeal(sealData(parameters), seal);
            notes.sealTextCut = !sealTextFits(picture);
            appearance = sealAppearance(picture, seal);
        } catch (const std::exception& e) {
            logError("LibVelorisPdf: the seal picture cannot be drawn: ", e.what());
            return outcomeOf(OutcomeKind::preparationFailed, source, {}, PDFSEAL_ERROR);
        }
    } else {
        logMessage("velorisPdf: Non visible Signature");
    }
    const std::shared_ptr<const DocumentSource> shared(std::shared_ptr<const DocumentSource>(), document.get());
    PreparedUpdate prepared;
    int status = prepareUpdate(shared, parameters, request, appearance, prepared);
    if (status < 0) {
        logError("velorisPdf: Prepare document returned with error: ", status);
        return outcomeOf(OutcomeKind::preparationFailed, source, {}, status);
    }

    // The converted copy is the program's own file: its reading is no step
    // the person waits for.
    const auto progress = [this, &order](std::uint64_t done, std::uint64_t total) {
        if (!order.convert) observer_.readingDocument(done, total);
    };
    std::optional<PrefixDigest> documentDigest =
        copy->waitForDigest(progress, [this] { return observer_.cancelRequested(); });
    if (!documentDigest) {
        if (observer_.cancelRequested()) return outcomeOf(OutcomeKind::cancelled);
        return outcomeOf(OutcomeKind::documentUnreadable, source, "the document changed or ended while it was read");
    }
    if (observer_.cancelRequested()) return outcomeOf(OutcomeKind::cancelled);
    observer_.preparing();
    auto digest = signatureDigest(*document, prepared, &*documentDigest);
    if (!digest) {
        logError("velorisPdf: Prepare document returned with error: ", PDFHASH_ERROR);
        return outcomeOf(OutcomeKind::preparationFailed, source, {}, PDFHASH_ERROR);
    }
    if (observer_.cancelRequested()) return outcomeOf(OutcomeKind::cancelled);

    logMessage("velorisPdf: Start signing ", source);
    logMessage(kRule);
    observer_.waitingForCard();
    signer.setSlotIndex(order.slot);
    signer.setQualified(qualified);
    signer.setDigest(*digest);
    const cms::Signature signature = signer.sign();
    if (signature.empty()) {
        logError("velorisPdf: Sign document returned with error: ", status);
        return cardOutcome(OutcomeKind::cardDidNotSign, signer);
    }

    std::vector<std::uint8_t> signatureDer = signature.bytes();
    if (order.timestamp) {
        std::variant<std::vector<std::uint8_t>, SigningOutcome> stamped = addTimestamp(*order.timestamp, signatureDer);
        if (SigningOutcome* problem = std::get_if<SigningOutcome>(&stamped)) return std::move(*problem);
        signatureDer = std::move(std::get<std::vector<std::uint8_t>>(stamped));
    }

    logMessage("velorisPdf: Signing successful, start writing file: ", target);
    observer_.writingFile();
    status = embedSignature(prepared, signatureDer);
    if (status < 0) {
        logError("velorisPdf: Embedding the signature returned with error: ", status);
        return outcomeOf(OutcomeKind::embeddingFailed, {}, {}, status);
    }
    if (!copy->waitForCopy()) {
        if (copy->documentEndedEarly())
            return outcomeOf(OutcomeKind::documentUnreadable, source, "the document changed while it was copied");
        return writeFailure(target, output.status());
    }
    output.append(prepared.bytes);
    const WriteResult written = output.commit();
    if (!written.ok()) return writeFailure(target, written);
    logMessage("velorisPdf: Successfully wrote file: ", target);
    notes.writtenPath = target;
    return notes;
}

}  // namespace Norvik::veloris::signing
