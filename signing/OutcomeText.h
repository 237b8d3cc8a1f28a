#pragma once
// The words for a signing outcome: English for the command line, German for
// the window, both from one table keyed by the outcome kind, so the two
// front ends cannot drift apart.

#include <string>

#include "cms/SigningFailure.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::signing {

enum class Language { english, german };

// The message for the person; empty for a success.
std::string outcomeText(const SigningOutcome& outcome, Language language);

// English: "encrypted PDF documents cannot be signed (-10)", the engine's
// status in words followed by its code. German: a sentence for the window,
// "Das Dokument ist verschlüsselt (Kennwortschutz) und kann nicht signiert
// werden."
std::string describeEngineStatus(int status, Language language = Language::english);

// Why the card could not sign, in plain words.
std::string describeCardFailure(cms::SigningFailure failure, Language language = Language::english);

// The link annotations and form fields an archival conversion left out, as
// a sentence (German) or a clause (English); empty when none.
std::string conversionLossText(const SigningOutcome& outcome, Language language);

// The warning for a seal label that does not fit its box even when drawn
// at the smallest size.
std::string sealTextCutText(Language language);

}  // namespace Norvik::veloris::signing
