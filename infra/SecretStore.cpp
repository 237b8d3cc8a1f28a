/*
 * Looks up, stores and clears a timestamp server's password in the Secret Service through
 * libsecret's blocking calls, keyed by the two string attributes url and user of one static
 * schema. Each call first checks for a session bus and returns a fixed problem without one. GError
 * and returned passwords sit in unique_ptr wrappers, so they are freed on every return path, and a
 * GError's message becomes the problem's reason. wipeSecret overwrites a string's bytes with
 * OPENSSL_cleanse before clearing it.
 */
#include "infra/SecretStore.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <memory>

namespace Norvik {

namespace {

const SecretSchema* schema() {
    // A function-local static builds the schema once and hands out the same address on every call;
    // the attribute list ends with a null name.
    static const SecretSchema kSchema = {
        "de.norvik.VelorisPdf.TimestampServer",
        SECRET_SCHEMA_NONE,
        {{"url", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
    void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

SecretStoreProblem problemOf(const ErrorPtr& error) {
    return SecretStoreProblem{error ? std::string(error->message) : std::string("the secret store did not answer")};
}

const SecretStoreProblem kNoBus{"no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"};

}  // namespace

bool secretStoreReachable() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A set but empty variable counts as no bus, just like an unset one.
    return bus != nullptr && *bus != '\0';
}

std::variant<std::optional<std::string>, SecretStoreProblem> lookUpTsaPassword(const std::string& url,
                                                                                const std::string& user) {
    if (!secretStoreReachable()) return kNoBus;
    GError* raw = nullptr;
    SecretPtr found(secret_password_lookup_nonpageable_sync(schema(), nullptr, &raw, "url", url.c_str(), "user",
                                                            user.c_str(), nullptr));
    const ErrorPtr error(raw);
    if (error) return problemOf(error);
    // No result and no error means nothing is stored for this url and user: an empty optional, not
    // a problem.
    if (!found) return std::optional<std::string>();
    return std::optional<std::string>(found.get());
}

std::optional<SecretStoreProblem> storeTsaPassword(const std::string& url, const std::string& user,
                                                   const std::string& password) {
    if (!secretStoreReachable()) return kNoBus;
    const std::string label = "Veloris PDF: " + user + " @ " + url;
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       password.c_str(), nullptr, &raw, "url", url.c_str(), "user",
                                                       user.c_str(), nullptr);
    const ErrorPtr error(raw);
    // A failed store that left no GError still yields a problem, with problemOf's fallback reason.
    if (!stored || error) return problemOf(error);
    return std::nullopt;
}

std::optional<SecretStoreProblem> forgetTsaPassword(const std::string& url, const std::string& user) {
    if (!secretStoreReachable()) return kNoBus;
    GError* raw = nullptr;
    secret_password_clear_sync(schema(), nullptr, &raw, "url", url.c_str(), "user", user.c_str(), nullptr);
    const ErrorPtr error(raw);
    if (error) return problemOf(error);
    return std::nullopt;
}

void wipeSecret(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace Norvik
