#pragma once
// One PKCS#11 module, loaded with dlopen and initialised with C_Initialize.
// The process holds at most one: every acPKCS11 shares it through a
// std::shared_ptr, and C_Finalize and dlclose run when the last one lets go,
// so no object can call into a module that another object has unloaded.
// (C_Finalize before exit also matters: some modules crash in their own exit
// handlers when they are left initialised.)

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "token/ModuleLoadFailure.h"

namespace Norvik {

class Pkcs11Module {
public:
    // The module loaded in this process, or null.
    static std::shared_ptr<Pkcs11Module> current();

    // Loads the first candidate that dlopen accepts and that exports
    // C_GetFunctionList, initialises it and makes it current. Sends the
    // loading texts to the token hooks and logs which file was loaded.
    // Null on failure; failures (when given) receives one entry for each
    // candidate that could not be loaded.
    static std::shared_ptr<Pkcs11Module> load(const std::vector<std::string>& candidates,
                                              std::vector<ModuleLoadFailure>* failures = nullptr);

private:
    // Only load() creates modules: outsiders cannot name the key.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    struct DlClose {
        void operator()(void* handle) const noexcept;
    };
    using LibraryHandle = std::unique_ptr<void, DlClose>;
    Pkcs11Module(ConstructionKey, LibraryHandle library, CK_FUNCTION_LIST* functions, std::string path,
                 bool finalize);

    ~Pkcs11Module();
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    // The module's entry points. Entries may be null in a broken module;
    // callers check before calling.
    CK_FUNCTION_LIST* functions() const { return functions_; }
    const std::string& path() const { return path_; }

private:
    LibraryHandle library_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    std::string path_;
    bool finalize_ = true;  // false when someone else had initialised it already
};

}  // namespace Norvik
