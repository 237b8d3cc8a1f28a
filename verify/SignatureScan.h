#pragma once
// Signature dictionaries found by their bytes, not through the document
// model: for documents with a revision the model cannot read, whose
// signatures would otherwise go unreported. Every "/ByteRange" of the file
// is looked at; the indirect object around it counts when it is a
// dictionary with a /ByteRange of integers and a /Contents string at its
// top level. What lies in object streams cannot be found this way.

#include <cstdint>
#include <vector>

#include "pdf/document/DocumentSource.h"
#include "verify/SignatureFields.h"

namespace Norvik::veloris::verify {

// Signature dictionaries read at most; a file could hold any number of
// the word.
inline constexpr std::size_t kMostScannedSignatures = 1000;

struct ScannedSignature {
    SignatureField field;             // no field name: the field that holds it is not known
    std::uint64_t objectPosition = 0; // where its "n g obj" stands
};

// In file order.
std::vector<ScannedSignature> scanSignatureDictionaries(const DocumentSource& source);

}  // namespace Norvik::veloris::verify
