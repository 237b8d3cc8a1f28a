/*
 * Builds the SEQUENCE of an algorithm OID followed by its parameters, each appended as a finished
 * encoding in list order.
 */
#include "cms/AlgorithmIdentifier.h"

namespace Norvik {

AlgorithmIdentifier::AlgorithmIdentifier(const ASN1ObjectIdentifier& algorithm,
                                         const std::vector<ASN1Object>& parameters) {
    element_.add(algorithm);
    if (parameters.empty()) {
        element_.add(ASN1Null());
        return;
    }
    for (const ASN1Object& parameter : parameters) {
        element_.add(parameter);
    }
}

}  // namespace Norvik
