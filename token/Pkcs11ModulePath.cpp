#include "token/Pkcs11ModulePath.h"

#include <cstdlib>

namespace Norvik {

std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& environmentValue,
                                                const std::optional<std::string>& explicitOverride) {
    std::string chosen;
    if (explicitOverride && !explicitOverride->empty())
        chosen = *explicitOverride;
    else if (environmentValue && !environmentValue->empty())
        chosen = *environmentValue;
    else if (!settingValue.empty())
        chosen = settingValue;
    else
        chosen = kDefaultPkcs11Module;

    std::vector<std::string> candidates{chosen};
    if (chosen == kDefaultPkcs11Module)
        candidates.emplace_back(kPkcs11ProxyModule);
    return candidates;
}

std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& explicitOverride) {
    std::optional<std::string> environmentValue;
    if (const char* value = std::getenv(kPkcs11ModuleEnvironment))
        environmentValue = value;
    return pkcs11ModuleCandidates(settingValue, environmentValue, explicitOverride);
}

}  // namespace Norvik
