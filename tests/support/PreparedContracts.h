#pragma once
// Prepared contracts for the signature field tests: the example contract
// with empty signature fields added by pikepdf (tests/support/
// signature_fields.py), and pikepdf's reading of a document's form fields,
// independent of the engine's own.

#include <filesystem>
#include <string>
#include <vector>

namespace veloris::test {

// Writes <case>.pdf into folder for every case of the script ("top-level",
// "kids", "separate-widget", "object-stream", "page-two", "rotated",
// "two-fields", "locked", "lock-all", "seed-values", "seed-unmet",
// "text-field", "zero-size"); the script's complaint, or empty on success.
std::string makePreparedContracts(const std::filesystem::path& folder);

// The form fields as pikepdf reads them: a first line "fields N" (the
// signature fields), then per field name, type, page, rectangle,
// "signed"/"empty", /SubFilter and FieldMDP action, tab-separated. Empty
// when the file cannot be read.
std::vector<std::string> formFieldsByPikepdf(const std::filesystem::path& pdf);

}  // namespace veloris::test
