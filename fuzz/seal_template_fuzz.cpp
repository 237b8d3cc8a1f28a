// Seal templates as the user picks them: LoadFromXml with the loader's own
// safe parser settings (no external DTD or entity, bounded expansion).

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "seal/SealDescriptor.h"
#include "seal/XercesLibrary.h"

using namespace Norvik::veloris;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One initialisation of xerces-c for the whole run, as the program keeps
    // it while a window is open; each load still takes its own reference.
    static std::optional<XercesLibrary> library = XercesLibrary::acquire();
    SealDescriptor seal;
    const int code = seal.LoadFromXml(std::span<const std::uint8_t>(data, size));
    switch (code) {
        case kTemplateOk:
        case kTemplateXmlException:
        case kTemplateOutOfMemory:
        case kTemplateContentError:
        case kTemplateTooLarge: break;
        default: std::abort();  // not a documented result
    }
    return 0;
}
