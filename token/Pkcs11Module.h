#pragma once
// One PKCS#11 module, loaded with dlopen and initialised with C_Initialize.
// The process holds at most one: every acPKCS11 shares it through a
// std::shared_ptr, and C_Finalize and dlclose run when the last one lets go,
// so no object can call into a module that another object has unloaded.
// (C_Finalize before exit also matters: some modules crash in their own exit
// handlers when they are left initialised.)
//
// Threads: the module is initialised without locking arguments, which
// promises it one caller at a time. This class keeps that promise for the
// whole process: every call into the module goes through calls(), which
// holds the module's lock for one card operation, so the window's card
// listing and its signing worker (or a listing abandoned after its timeout
// that returns later) never call it at once. Loading, making current and
// finalising are serialised among themselves, so a module is never
// initialised while another thread still finalises it. A thread waits for
// these locks at most cardWaitLimit() (infra/CardWaitLimit.h): behind a call
// that hangs, the card operation fails instead of hanging too. The registry
// of the current module is never destroyed, so a thread that returns from
// the card while the process exits finds it still there.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "infra/TimedLock.h"
#include "token/ModuleLoadFailure.h"

namespace Norvik {

// A module's entry points, held exclusively while this object lives: one
// card operation (a slot listing, a search, a login and signature). False
// when another thread's call did not return within the wait limit; then
// there are no entry points. Entries may be null in a broken module;
// callers check before calling.
class Pkcs11Calls {
public:
    explicit operator bool() const { return guard_.owns_lock(); }
    CK_FUNCTION_LIST* operator->() const { return get(); }
    CK_FUNCTION_LIST* get() const { return guard_.owns_lock() ? functions_ : nullptr; }

private:
    friend class Pkcs11Module;
    Pkcs11Calls(TimedLock& lock, CK_FUNCTION_LIST* functions);
    std::unique_lock<TimedLock> guard_;
    CK_FUNCTION_LIST* functions_;
};

class Pkcs11Module {
public:
    // The module loaded in this process, or null.
    static std::shared_ptr<Pkcs11Module> current();

    // Loads the first candidate that dlopen accepts and that exports
    // C_GetFunctionList, initialises it and makes it current. Sends the
    // loading texts to the token hooks and logs which file was loaded.
    // Null on failure; failures (when given) receives one entry for each
    // candidate that could not be loaded (each of them when another
    // thread's load or unload hangs). When another thread made a module
    // current meanwhile, that one is returned and nothing is loaded.
    static std::shared_ptr<Pkcs11Module> load(const std::vector<std::string>& candidates,
                                              std::vector<ModuleLoadFailure>* failures = nullptr);

    // The module's entry points for one card operation; waits while another
    // thread's operation runs (at most the wait limit).
    Pkcs11Calls calls();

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

    const std::string& path() const { return path_; }

private:
    LibraryHandle library_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    std::string path_;
    bool finalize_ = true;  // false when someone else had initialised it already
    TimedLock callLock_;
};

}  // namespace Norvik
