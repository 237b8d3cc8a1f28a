/*
 * Verifies one file by passing its path, the stored anchors and the settings to verifyFile.
 */
#include "verify/Verifier.h"

#include "verify/DocumentVerification.h"

namespace Norvik::veloris::verify {

FileReport Verifier::verify(const std::string& path) const { return verifyFile(path, anchors_, settings_); }

}  // namespace Norvik::veloris::verify
