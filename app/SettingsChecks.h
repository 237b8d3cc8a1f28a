#pragma once
// The checks of the settings dialog's values before they are stored,
// without the toolkit: each answers what is wrong, the dialog says it in
// words.

#include <optional>
#include <string>
#include <variant>

namespace Norvik::veloris::app {

enum class ValueProblem {
    moduleMissing,    // no module named at all
    moduleNotFound,   // a path (with "/") that names no file
    urlNotHttp,       // not an http:// or https:// address with a host
    policyNotOid,     // not a dotted object identifier
    caFileUnreadable, // the file cannot be read
    caFileEmpty,      // the file holds no certificate
    userWithoutUrl,   // a user for a server that is not named
};

std::optional<ValueProblem> checkModule(const std::string& module);
std::optional<ValueProblem> checkTsaUrl(const std::string& url);
std::optional<ValueProblem> checkPolicyOid(const std::string& oid);

// The number of certificates in a PEM file (at least one), else why not.
std::variant<int, ValueProblem> countCertificates(const std::string& path);

}  // namespace Norvik::veloris::app
