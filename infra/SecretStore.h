#pragma once
// The timestamp server's password in the desktop's secret store (the
// Secret Service on the session bus, through libsecret), filed under the
// server's address and user. It never reaches the settings file or the log;
// without a secret store the window asks for it when a timestamp is needed
// and keeps it nowhere.
//
// Calls block (a D-Bus round trip); the store may ask the user to unlock it.

#include <optional>
#include <string>
#include <variant>

namespace Norvik {

// Why the store could not be used, in English for the log.
struct SecretStoreProblem {
    std::string reason;
};

// Whether a session bus is there to ask; without one every call below
// answers with a problem at once.
bool secretStoreReachable();

// The stored password; none when the store holds none for server and user.
std::variant<std::optional<std::string>, SecretStoreProblem> lookUpTsaPassword(const std::string& url,
                                                                                const std::string& user);
// Stores (replaces) the password; none on success.
std::optional<SecretStoreProblem> storeTsaPassword(const std::string& url, const std::string& user,
                                                   const std::string& password);
// Removes the password, if one is stored; none on success.
std::optional<SecretStoreProblem> forgetTsaPassword(const std::string& url, const std::string& user);

// Overwrites a secret's bytes before the string lets them go.
void wipeSecret(std::string& secret);

}  // namespace Norvik
