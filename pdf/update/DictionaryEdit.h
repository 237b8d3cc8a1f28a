#pragma once
// New versions of existing objects that change a few entries of one of
// their dictionaries and keep every other byte of the value as it was
// written (the update must not lose what it does not understand).

#include "pdf/document/rawPdf.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace Norvik::veloris {

// The complete new version "n g obj ... endobj" of object: in `dictionary`
// (its own value or a dictionary nested in it) every entry whose key is in
// drop is removed and `add` ("/V 12 0 R") is put right after its "<<".
// Works for objects read from object streams alike.
std::string editedObject(const IndirectObject& object, int generation, const PdfValue& dictionary,
                         std::initializer_list<std::string_view> drop, std::string_view add);

}  // namespace Norvik::veloris
