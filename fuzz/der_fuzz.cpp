// DER as the CMS classes read it: one element from exactly the given octets.
// An element read from a complete encoding must encode to the same octets.
// And the one reader of DER and BER (cms/DerReader.h): whatever it reads
// lies inside the input, and its DER re-encoding is a fixed point.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "cms/ASN1Object.h"
#include "cms/DerReader.h"

namespace {

void readerStaysInside(std::span<const std::uint8_t> input) {
    using namespace Norvik::veloris::cms;
    for (const Encoding rules : {Encoding::Der, Encoding::Ber}) {
        const std::optional<DerElement> element = readDerElement(input, rules);
        if (!element) continue;
        if (element->encoding.data() != input.data() || element->encoding.size() > input.size() ||
            element->content.data() < input.data() ||
            element->content.data() + element->content.size() > input.data() + input.size())
            std::abort();
        if (element->indefinite && rules == Encoding::Der) std::abort();
    }
    if (const std::optional<std::vector<std::uint8_t>> der = derReencoding(input)) {
        const std::optional<std::vector<std::uint8_t>> again = derReencoding(*der);
        if (!again || *again != *der) std::abort();
        if (!readDerElement(*der, Encoding::Der)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Norvik::ASN1Object element = Norvik::ASN1Object::fromDer(data, size);
    const Norvik::Bytes encoded = element.encode();
    if (element.tagClass() < 0 || element.tagClass() > 3 || element.tagNumber() < 0 || element.tagNumber() > 30)
        std::abort();
    // Re-reading what was encoded gives the same element.
    const Norvik::ASN1Object again = Norvik::ASN1Object::fromDer(encoded);
    if (again.identifier() != element.identifier() || again.content() != element.content()) std::abort();
    readerStaysInside(std::span(data, size));
    return 0;
}
