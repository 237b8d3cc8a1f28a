/*
 * Climbs the levels in order and stops at the first missing fact: no intact timestamp of either
 * kind gives B-B/PKCS7-B, no validation data gives T, no document timestamp over the /DSS gives
 * LT, else LTA. The family picks only which name is returned.
 */
#include "verify/Level.h"

namespace Norvik::veloris::verify {

Level levelOf(const LevelFacts& facts) {
    if (facts.family == LevelFamily::None) return Level::None;
    const bool pades = facts.family == LevelFamily::Pades;
    if (!facts.signatureTimestamp && !facts.laterDocumentTimestamp) return pades ? Level::BB : Level::Pkcs7B;
    if (!facts.validationDataInDocument) return pades ? Level::BT : Level::Pkcs7T;
    if (!facts.documentTimestampOverDss) return pades ? Level::BLT : Level::Pkcs7LT;
    return pades ? Level::BLTA : Level::Pkcs7LTA;
}

}  // namespace Norvik::veloris::verify
