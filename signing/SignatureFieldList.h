#pragma once
// The signature fields of a document file for both front ends: the
// command line's --list-fields and the window's field choice.

#include <string>
#include <variant>
#include <vector>

#include "pdf/SignatureFields.h"
#include "signing/SigningOutcome.h"

namespace Norvik::veloris::signing {

using SignatureField = Norvik::veloris::SignatureFieldInfo;

// Every signature field of the file, signed or empty, in the form's order;
// or the outcome that tells why the file cannot be read.
std::variant<std::vector<SignatureField>, SigningOutcome> listSignatureFields(const std::string& path);

// The empty ones, the fields a signature can go into.
std::vector<SignatureField> emptyFields(const std::vector<SignatureField>& fields);

// One line of --list-fields: name, page, rectangle in points and "signed"
// or "empty", separated by tabs (a field name may hold blanks). A field
// that no page shows has page "-".
std::string fieldLine(const SignatureField& field);

// The refusal for a field check that failed (none when it passed); path
// names the document.
std::optional<SigningOutcome> fieldRefusal(const FieldCheck& check, const std::string& name, const std::string& path);

}  // namespace Norvik::veloris::signing
