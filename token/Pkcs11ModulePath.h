#pragma once
// Which PKCS#11 module file to load. Shared by the GUI and the command-line
// signer so both pick the same module for the same settings.
//
// Precedence: an explicit override (the command line's --module) over the
// environment variable VELORIS_PKCS11_MODULE over the setting Token/Module.
// An empty value counts as absent. Only when the choice is the default client
// module, and that cannot be loaded, p11-kit's proxy module is tried next: it
// reaches every module registered on the system (OpenSC for real cards). A
// module the user named explicitly is never silently replaced.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Norvik {

// The signing client's module, found through the loader's search path.
inline constexpr std::string_view kDefaultPkcs11Module = "libvelorisp11.so";
inline constexpr std::string_view kPkcs11ProxyModule = "p11-kit-proxy.so";
inline constexpr const char* kPkcs11ModuleEnvironment = "VELORIS_PKCS11_MODULE";

// One file to try and where its name came from, for messages.
struct ModuleCandidate {
    std::string path;
    std::string origin;  // "--module", "VELORIS_PKCS11_MODULE", "setting Token/Module", ...
};

// The module VELORIS_PKCS11_MODULE names; none when it is unset or empty.
std::optional<std::string> pkcs11ModuleFromEnvironment();

// The files to try with their origins, in order (one or two, never empty).
std::vector<ModuleCandidate> pkcs11ModuleChoice(std::string_view settingValue,
                                                const std::optional<std::string>& environmentValue,
                                                const std::optional<std::string>& explicitOverride);
std::vector<ModuleCandidate> pkcs11ModuleChoice(std::string_view settingValue,
                                                const std::optional<std::string>& explicitOverride = std::nullopt);

// The files to try, in order (one or two entries, never empty).
std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& environmentValue,
                                                const std::optional<std::string>& explicitOverride);

// The same, with environmentValue read from VELORIS_PKCS11_MODULE.
std::vector<std::string> pkcs11ModuleCandidates(std::string_view settingValue,
                                                const std::optional<std::string>& explicitOverride = std::nullopt);

}  // namespace Norvik
