/*
 * Signs one PDF with a card, or lists the card's signers, for the command line. run checks the CA
 * and PIN files and loads the trusted certificates; signDocument then does every check that needs
 * no card, finds the slot and certificate, reads the document while streaming it into the
 * temporary output file and a prefix digest, prepares the signature update with or without a seal,
 * has the card sign the prepared hash, embeds the signature and completes the output. Each failure
 * becomes a JobOutcome with an exit status and a message.
 */
#include "cli/SigningJob.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/ApplicationSession.h"
#include "cli/AtomicFile.h"
#include "cli/CardFailureText.h"
#include "cli/EngineStatusText.h"
#include "cli/FileBytes.h"
#include "cli/PinFilePrompt.h"
#include "cli/SealPlacement.h"
#include "cli/SignedFileName.h"
#include "cli/TerminalPinPrompt.h"
#include "cms/VelorisClientSigner.h"
#include "infra/LogStream.h"
#include "pdf/ByteRangeDigest.h"
#include "pdf/PdfStatus.h"
#include "pdf/SigningFacade.h"
#include "render/ArchivalConversion.h"
#include "seal/ImageCodec.h"
#include "seal/SealDescriptor.h"
#include "token/Pkcs11ModulePath.h"

namespace Norvik::veloris::cli {

namespace {

// The separator written to the log before each phase: the prefix followed by 40 equals signs.
const std::string kRule = "velorisPdf: " + std::string(40, '=');

// Room behind the document for the signature update (placeholder, seal
// picture, cross-reference section), so that appending it does not copy
// the whole document once more.
constexpr std::size_t kUpdateRoom = std::size_t{8} << 20;

JobOutcome failed(ExitStatus status, std::string message) {
    JobOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

// Only a dot after the last slash counts: Seal.PNG gives png, dir.v2/seal gives an empty
// extension, a.tar.gz gives gz.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// Loads the seal file by its extension (ignoring case), as the window does.
// On failure the outcome to report.
std::optional<JobOutcome> loadSeal(const std::string& path, SealDescriptor& seal) {
    logMessage("velorisPdf: Loading signature seal from ", path);
    const std::string extension = lowerExtension(path);
    // The extension alone picks the loader; the content is not examined to decide.
    const bool picture = extension == "png" || extension == "jpg" || extension == "jpeg";
    if (!picture && extension != "xml")
        return failed(ExitStatus::Usage, "the seal " + path + " is not a PNG, JPEG or XML seal template");
    FileBytes content = readFileBytes(path);
    if (!content.ok())
        return failed(ExitStatus::DocumentFailed,
                      "cannot read the seal " + path + ": " + std::strerror(content.error));
    // Both loaders return 0 on success; any other code is put into the message.
    const int result = picture ? seal.LoadFromImage(content.bytes) : seal.LoadFromXml(content.bytes);
    if (result != 0)
        return failed(ExitStatus::DocumentFailed,
                      "the seal template " + path + " cannot be read (code " + std::to_string(result) + ")");
    return std::nullopt;
}

// The seal's corners: given in percent, or where the window would put it.
std::optional<JobOutcome> placeSeal(const CliOptions& options, const Settings& settings, SealDescriptor& seal) {
    seal.positionType = 0;
    seal.page = options.page;
    // A given rectangle is taken as it is, its four percent values going into x, y, w and h in
    // order.
    if (options.rect) {
        const PercentRect& r = *options.rect;
        seal.x = r[0];
        seal.y = r[1];
        seal.w = r[2];
        seal.h = r[3];
        return std::nullopt;
    }
    // The page is measured from the source file on disk, not from the bytes read for signing, so
    // with --convert the unconverted file is measured.
    const std::optional<PagePixels> page = pagePixels(options.input, options.page);
    if (!page)
        return failed(ExitStatus::DocumentFailed, "cannot prepare " + options.input + ": " +
                                                      describeEngineStatus(PDFPAGE_ERROR));
    // The seal's background picture supplies the pixel size that the zoom scales.
    const std::optional<RgbBitmap> picture = decodePicture(seal.background);
    if (!picture)
        return failed(ExitStatus::DocumentFailed, "cannot prepare " + options.input + ": " +
                                                      describeEngineStatus(PDFSEAL_ERROR));
    const WindowPlacement placement{settings.signature.xpos, settings.signature.ypos, settings.signature.zoom};
    const PercentCorners corners = placeSealLikeWindow(*page, picture->width, picture->height, placement);
    // w and h receive the right and top corners, not a width and height, in the same order a
    // --rect gives them.
    seal.x = corners.left;
    seal.y = corners.bottom;
    seal.w = corners.right;
    seal.h = corners.top;
    return std::nullopt;
}

// Completes the output file whose start was written while the document was
// read: the rest of the signed file follows. The part already written lies
// before the signature (the update, and with it /Contents, is appended
// behind the document); should it not, the whole file is written anew.
WriteResult finishOutput(AtomicFileWriter& output, const std::string& target, std::span<const std::uint8_t> signedBytes,
                         std::int64_t contentsOffset, ExistingTarget existing) {
    // A failure of the streamed writes, kept by the writer, is reported here.
    if (!output.status().ok()) return output.status();
    // If more was written than the signed file holds, or past the offset of /Contents, the written
    // start may not match the signed bytes, and the whole file is written atomically instead.
    if (output.written() > signedBytes.size() || output.written() > static_cast<std::uint64_t>(contentsOffset))
        return writeFileAtomically(target, signedBytes, existing);
    // Example: 1,000,000 bytes streamed while reading and /Contents at 1,000,450, so signedBytes
    // from byte 1,000,000 on are appended. With --convert nothing was streamed, so all of
    // signedBytes is appended.
    output.append(signedBytes.subspan(static_cast<std::size_t>(output.written())));
    return output.commit();
}

}  // namespace

std::shared_ptr<PinPrompt> pinPromptFor(const CliOptions& options) {
    if (options.pinFile) return std::make_shared<PinFilePrompt>(*options.pinFile);
    return std::make_shared<TerminalPinPrompt>();
}

SigningJob::SigningJob(CliOptions options, ApplicationSession& session, std::shared_ptr<PinPrompt> prompt)
    : options_(std::move(options)), session_(session), prompt_(std::move(prompt)) {}

// Files are checked before the certificates load, so an unreadable CA or PIN file is a usage error
// with the system's reason.
JobOutcome SigningJob::run() {
    if (options_.caFile && !readable(*options_.caFile))
        return failed(ExitStatus::Usage, "cannot read the CA file " + *options_.caFile + ": " + std::strerror(errno));
    if (options_.pinFile && !readable(*options_.pinFile))
        return failed(ExitStatus::Usage, "cannot read the PIN file " + *options_.pinFile + ": " + std::strerror(errno));
    // A false result matters only for an explicit CA file; otherwise signing goes on without it.
    if (!session_.loadTrustedCertificates(options_.caFile) && options_.caFile)
        return failed(ExitStatus::Usage, "the CA file " + *options_.caFile + " cannot be read completely");
    return options_.list ? listSigners() : signDocument();
}

JobOutcome SigningJob::listSigners() {
    const bool qualified = !options_.advanced;
    // The slot argument is 0 here; listing goes over every slot GetSlots finds.
    cms::VelorisClientSigner signer(0, qualified, {},
                                    pkcs11ModuleCandidates(session_.settings().tokenModule, options_.module));
    signer.setPinPrompt(prompt_);
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots))
        return failed(ExitStatus::CardFailed, describeCardFailure(cms::signingFailureOf(
                                                  signer.token().lastFailure(), signer.token().lastReturnValue(),
                                                  cms::TokenStep::Session)));
    JobOutcome outcome;
    for (std::size_t i = 0; i < slots.size(); ++i)
        outcome.signers.push_back(cms::signerListEntry(signer.GetCertificate(static_cast<int>(i))));
    if (slots.empty()) return failed(ExitStatus::CardFailed, "no card found");
    return outcome;
}

JobOutcome SigningJob::signDocument() {
    const Settings& settings = session_.settings();
    const bool qualified = !options_.advanced;
    const std::string& source = options_.input;
    const std::string target = options_.output ? *options_.output : signedFileName(source);
    const ExistingTarget existing = options_.force ? ExistingTarget::Replace : ExistingTarget::Keep;

    // Everything that can be checked without the card comes first, so a
    // wrong argument never costs a PIN entry.
    if (existing == ExistingTarget::Keep && ::access(target.c_str(), F_OK) == 0)
        return failed(ExitStatus::OutputFailed, target + " exists; give --force to replace it");
    SealDescriptor seal;
    // A bad seal file is reported before the card is touched.
    if (options_.seal)
        if (std::optional<JobOutcome> problem = loadSeal(*options_.seal, seal)) return *problem;
    settings.dump();

    cms::VelorisClientSigner signer(options_.slot, qualified, {},
                                    pkcs11ModuleCandidates(settings.tokenModule, options_.module));
    signer.setPinPrompt(prompt_);
    logMessage("velorisPdf: Enumerate card slots");
    std::vector<TokenSlot> slots;
    if (!signer.GetSlots(slots))
        return failed(ExitStatus::CardFailed, describeCardFailure(cms::signingFailureOf(
                                                  signer.token().lastFailure(), signer.token().lastReturnValue(),
                                                  cms::TokenStep::Session)));
    if (slots.empty()) return failed(ExitStatus::CardFailed, "no card found");
    // A negative --slot converts to a huge size_t and is refused here too.
    if (static_cast<std::size_t>(options_.slot) >= slots.size())
        return failed(ExitStatus::CardFailed, "there is no signer " + std::to_string(options_.slot) + " (" +
                                                  std::to_string(slots.size()) + " found; see --list)");
    const slCertificate certificate = signer.GetCertificate(options_.slot);
    if (certificate.empty())
        return failed(ExitStatus::CardFailed,
                      std::string("cannot read the signer's certificate: ") + describeCardFailure(signer.lastFailure()));

    logMessage("velorisPdf: Start preparing ", source);
    logMessage(kRule);
    const SignatureParameters parameters(certificate.commonName(), options_.location, options_.reason, "");
    SigningRequest request;
    request.kind = qualified ? 2 : 1;
    // The prefix digest below uses the same algorithm.
    request.hashAlgorithm = engineSha256;
    request.qualified = qualified;

    // The document's bytes are the start of the signed file and of its first
    // byte range: while they are read, the reading thread also writes them to
    // the temporary output file and a second thread digests them. A failure
    // of the output file is only reported where the file is written.
    AtomicFileWriter output(target, existing);
    // Created before the read so the document's bytes can be written to it as they arrive.
    PrefixDigest prefix(request.hashAlgorithm);
    std::vector<std::uint8_t> documentBytes;
    // Converted bytes are not streamed: output and prefix receive nothing, and the whole signed
    // file is appended later.
    if (options_.convert) {
        SigningInput input = readDocumentForSigning(source, ArchivalConversion::on,
                                                    options_.dpi.value_or(settings.signature.dpi));
        if (!input.ok()) return failed(ExitStatus::DocumentFailed, "cannot prepare " + source + ": " + describe(input.error));
        documentBytes = std::move(input.bytes);
    } else {
        ReadFollowers followers;
        // Runs on the reading thread, in order, for each chunk read.
        followers.inReader = [&output](std::span<const std::uint8_t> chunk) { output.append(chunk); };
        // Runs on a second thread, so hashing does not hold up the read.
        followers.behind = [&prefix](std::span<const std::uint8_t> chunk) { prefix.update(chunk); };
        // The spare room lets the update be appended to documentBytes in place.
        FileBytes input = readFileBytes(source, kUpdateRoom, followers);
        if (!input.ok())
            return failed(ExitStatus::DocumentFailed, "cannot read " + source + ": " + std::strerror(input.error));
        documentBytes = std::move(input.bytes);
    }

    PreparationResult prepared;
    int status = 0;
    if (options_.seal) {
        logMessage("velorisPdf: Visible Signature");
        // Placement comes after the read and before preparation, which needs the seal's corners.
        if (std::optional<JobOutcome> problem = placeSeal(options_, settings, seal)) return *problem;
        // The digest of the bytes read so far moves into preparation along with them.
        status = prepareDocumentWithSeal(std::move(documentBytes), std::move(prefix), parameters, request, seal,
                                         prepared);
    } else {
        logMessage("velorisPdf: Non visible Signature");
        status = prepareDocument(std::move(documentBytes), std::move(prefix), parameters, request, prepared);
    }
    // Negative engine status values are errors; describeEngineStatus turns them into text.
    if (status < 0) {
        logError("velorisPdf: Prepare document returned with error: ", status);
        return failed(ExitStatus::DocumentFailed, "cannot prepare " + source + ": " + describeEngineStatus(status));
    }

    logMessage("velorisPdf: Start signing ", source);
    logMessage(kRule);
    signer.setSlotIndex(options_.slot);
    signer.setQualified(qualified);
    // The card signs the hash computed during preparation, not the document itself.
    signer.setDigest(prepared.hash);
    const cms::Signature signature = signer.sign();
    if (signature.empty()) {
        logError("velorisPdf: Sign document returned with error: ", status);
        return failed(ExitStatus::CardFailed,
                      std::string("the card did not sign: ") + describeCardFailure(signer.lastFailure()));
    }

    logMessage("velorisPdf: Signing successful, start writing file: ", target);
    std::vector<std::uint8_t> signedBytes;
    // The signature goes into the placeholder at contentsOffset of the prepared file image.
    status = embedSignature(std::move(prepared.fileImage), prepared.contentsOffset, signature.bytes(), signedBytes);
    if (status < 0) {
        logError("velorisPdf: Embedding the signature returned with error: ", status);
        return failed(ExitStatus::DocumentFailed, "cannot embed the signature: " + describeEngineStatus(status));
    }
    const WriteResult written = finishOutput(output, target, signedBytes, prepared.contentsOffset, existing);
    if (!written.ok()) {
        const std::string reason = "cannot " + written.step + ": " + std::strerror(written.error);
        logError("velorisPdf: Could not write file: ", target, ": ", reason);
        // EEXIST at writing means a file took the target's name after the check above, so the same
        // --force advice is given.
        if (written.error == EEXIST)
            return failed(ExitStatus::OutputFailed, target + " exists; give --force to replace it");
        return failed(ExitStatus::OutputFailed, "cannot write " + target + ": " + reason);
    }
    logMessage("velorisPdf: Successfully wrote file: ", target);
    JobOutcome outcome;
    // Only the path is filled in; status and message keep JobOutcome's defaults.
    outcome.outputPath = target;
    return outcome;
}

}  // namespace Norvik::veloris::cli
