/*
 * Decides which PKCS#11 module files to try and in what order. pkcs11ModuleChoice picks one path
 * by precedence and tags it with its origin; only when that path equals the default is the p11-kit
 * proxy appended as a second candidate. The two-argument forms read the environment variable
 * themselves, and the Candidates forms drop the origins from the Choice result.
 */
#include "token/Pkcs11ModulePath.h"

#include <cstdlib>

namespace Norvik {

namespace {

std::vector<std::string> pathsOf(const std::vector<ModuleCandidate>& candidates) {
    std::vector<std::string> paths;
    for (const ModuleCandidate& candidate : candidates) paths.push_back(candidate.path);
    return paths;
}

}  // namespace

std::optional<std::string> pkcs11ModuleFromEnvironment() {
    const char* value = std::getenv(kPkcs11ModuleEnvironment);
    // An exported but empty variable counts as unset, so the choice falls through to the setting.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::vector<ModuleCandidate> pkcs11ModuleChoice(std::string_view settingValue,
                                                const std::optional<std::string>& environmentValue,
                                                const std::optional<std::string>& explicitOverride) {
    ModuleCandidate chosen;
    if (explicitOverride && !explicitOverride->empty())
        chosen = {*explicitOverride, "--module"};
    else if (environmentValue && !environmentValue->empty())
        chosen = {*environmentValue, kPkcs11ModuleEnvironment};
    else if (!settingValue.empty())
        chosen = {std::string(settingValue), "setting Token/Module"};
    else
        chosen = {std::string(kDefaultPkcs11Module), "default"};

    // The chosen path always comes first, so the list is never empty.
    std::vector<ModuleCandidate> candidates{chosen};
    // The test compares path text: an override or setting naming exactly "libvelorisp11.so" also
    // gets the proxy behind it, keeping its own origin, while a full path to the same file gets no
    // fallback.
    if (chosen.path == kDefaultPkcs11Module)
        candidates.push_back({std::string(kPkcs11ProxyModule), "p11-kit proxy, tried when the default is missing"});
    return candidates;
}

std::vector<ModuleCandidate> pkcs11ModuleChoice(std::string_view settingValue,
                                                const std::optional<std::string>& explicitOverride) {
    return pkcs11ModuleChoice(settingValue, pkcs11ModuleFromEnvironment(), explicitOverride);
}

std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& environmentValue,
                                                const std::optional<std::string>& explicitOverride) {
    return pathsOf(pkcs11ModuleChoice(settingValue, environmentValue, explicitOverride));
}

std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& explicitOverride) {
    return pkcs11ModuleCandidates(settingValue, pkcs11ModuleFromEnvironment(), explicitOverride);
}

}  // namespace Norvik
