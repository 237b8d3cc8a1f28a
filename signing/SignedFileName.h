#pragma once
// The default name of a signed file, the desktop program's rule made safe.

#include <string>

namespace Norvik::veloris::signing {

// The input up to the last "." of its file name, followed by "-signed.pdf":
// "a/doc.pdf" gives "a/doc-signed.pdf". A dot in a folder name is not an
// extension, and a file name without one keeps its whole name
// ("a.d/doc" gives "a.d/doc-signed.pdf", not "a-signed.pdf").
std::string signedFileName(const std::string& input);

}  // namespace Norvik::veloris::signing
