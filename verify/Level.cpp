#include "verify/Level.h"

namespace Norvik::veloris::verify {

Level levelOf(const LevelFacts& facts) {
    if (!facts.baselineSignature) return Level::None;
    if (!facts.signatureTimestamp && !facts.laterDocumentTimestamp) return Level::BB;
    if (!facts.validationDataInDocument) return Level::BT;
    return facts.documentTimestampOverDss ? Level::BLTA : Level::BLT;
}

}  // namespace Norvik::veloris::verify
