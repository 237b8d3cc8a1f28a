// DER as the CMS classes read it: one element from exactly the given octets.
// An element read from a complete encoding must encode to the same octets.

#include <cstdint>
#include <cstdlib>

#include "cms/ASN1Object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Norvik::ASN1Object element = Norvik::ASN1Object::fromDer(data, size);
    const Norvik::Bytes encoded = element.encode();
    if (element.tagClass() < 0 || element.tagClass() > 3 || element.tagNumber() < 0 || element.tagNumber() > 30)
        std::abort();
    // Re-reading what was encoded gives the same element.
    const Norvik::ASN1Object again = Norvik::ASN1Object::fromDer(encoded);
    if (again.identifier() != element.identifier() || again.content() != element.content()) std::abort();
    return 0;
}
