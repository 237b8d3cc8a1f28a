// A PDF as it comes from the user: its inventory, load, the invisible and the visible
// signature update with their digests, and the embedding of a signature
// into what was prepared. No card is involved; malformed files must end in
// a negative status.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzDocuments.h"
#include "pdf/DocumentInventory.h"
#include "pdf/SigningFacade.h"

namespace {

using namespace Norvik::veloris;

// The update must be the input followed by more bytes, with the placeholder
// inside and a digest of the algorithm asked for.
void checkPrepared(const std::vector<std::uint8_t>& input, const PreparationResult& result, std::size_t digestSize) {
    const auto& image = result.fileImage;
    if (result.hash.size() != digestSize) std::abort();
    if (image.size() <= input.size() || !std::equal(input.begin(), input.end(), image.begin())) std::abort();
    if (result.contentsOffset < 0 || result.contentsSpan < 2 ||
        static_cast<std::uint64_t>(result.contentsOffset + result.contentsSpan) > image.size())
        std::abort();
    if (image[static_cast<std::size_t>(result.contentsOffset)] != '<' ||
        image[static_cast<std::size_t>(result.contentsOffset + result.contentsSpan - 1)] != '>')
        std::abort();

    const std::vector<std::uint8_t> signature{0x30, 0x03, 0x02, 0x01, 0x07};
    std::vector<std::uint8_t> signedFile;
    if (embedSignature(image, result.contentsOffset, signature, signedFile, result.contentsSpan) != 0) std::abort();
    if (signedFile.size() != image.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input(data, data + size);
    // What a document holds, as the window and the conversion guard read it.
    const DocumentInventory inventory = takeInventory(input);
    if (inventory.signatures < 0 || inventory.linkAnnotations < 0 || inventory.widgetAnnotations < 0) std::abort();
    const SignatureParameters parameters("Anna Müller", "Wien", "Freigabe (Vertrag)", "Fuzz");

    SigningRequest invisibleRequest;
    PreparationResult invisible;
    const int invisibleStatus = prepareDocument(input, parameters, invisibleRequest, invisible);
    if (invisibleStatus > 0) std::abort();
    if (invisibleStatus == 0) checkPrepared(input, invisible, 32);

    SigningRequest visibleRequest;
    visibleRequest.hashAlgorithm = 4;
    visibleRequest.qualified = false;
    PreparationResult visible;
    const int visibleStatus = prepareDocumentWithSeal(input, parameters, visibleRequest, veloris::fuzz::fixedSeal(), visible);
    if (visibleStatus > 0) std::abort();
    if (visibleStatus == 0) checkPrepared(input, visible, 64);
    return 0;
}
