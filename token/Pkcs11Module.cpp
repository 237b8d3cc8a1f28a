#include "token/Pkcs11Module.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <string_view>

#include "infra/Immortal.h"
#include "infra/TimedLock.h"
#include "infra/LogStream.h"
#include "infra/CardWaitLimit.h"
#include "token/TokenDiagnostics.h"

namespace Norvik {

namespace {

// The module of the process. `loading` is held while a module is loaded and
// made current and while one is finalised and unloaded (taken again by a
// load that fails after C_Initialize and finalises its own module); `lock`
// guards the pointer and the count alone, so asking for the current module
// never waits for a module that hangs in C_Initialize.
//
// `unfinalised` counts the modules made and not yet finalised. The current
// pointer expires when the last holder lets go, before the destructor has
// finalised the library: a load in that gap would find the library still
// initialised and lose its initialisation to that C_Finalize. So a load
// waits until the count is back to zero (`finalised` tells it).
struct Registry {
    TimedLock loading;
    std::mutex lock;
    std::weak_ptr<Pkcs11Module> current;
    int unfinalised = 0;
    std::condition_variable finalised;
};

Registry& registry() {
    static Immortal<Registry> instance;
    return instance.get();
}

// A fixed-width, blank-padded text field of CK_INFO, as delivered.
template <std::size_t N>
std::string fixedText(const CK_UTF8CHAR (&field)[N]) {
    return std::string(reinterpret_cast<const char*>(field), N);
}

}  // namespace

void Pkcs11Module::DlClose::operator()(void* handle) const noexcept {
    if (handle != nullptr)
        dlclose(handle);
}

Pkcs11Module::Pkcs11Module(ConstructionKey, LibraryHandle library, CK_FUNCTION_LIST* functions, std::string path, bool finalize)
    : library_(std::move(library)), functions_(functions), path_(std::move(path)), finalize_(finalize) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    ++r.unfinalised;
}

Pkcs11Module::~Pkcs11Module() {
    Registry& r = registry();
    // No new load may initialise the library while it is finalised here.
    std::unique_lock<TimedLock> loading(r.loading, cardWaitLimit());
    if (!loading.owns_lock()) {
        // Another thread hangs inside a load: finalising or unloading now
        // could pull the library from under it. It stays as it is (a later
        // load finds it initialised and leaves it so).
        logError("PKCS11 module left loaded: another call into it does not return");
        (void)library_.release();
    } else {
        if (finalize_ && functions_ != nullptr && functions_->C_Finalize != nullptr)
            functions_->C_Finalize(nullptr);  // its result changes nothing here
        library_.reset();
    }
    {
        std::lock_guard<std::mutex> guard(r.lock);
        --r.unfinalised;
    }
    r.finalised.notify_all();
}

Pkcs11Calls::Pkcs11Calls(TimedLock& lock, CK_FUNCTION_LIST* functions)
    : guard_(lock, cardWaitLimit()), functions_(functions) {
    if (!guard_.owns_lock()) tokenError("PKCS11 module busy: an earlier call into it does not return");
}

Pkcs11Calls Pkcs11Module::calls() { return Pkcs11Calls(callLock_, functions_); }

std::shared_ptr<Pkcs11Module> Pkcs11Module::current() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.current.lock();
}

std::shared_ptr<Pkcs11Module> Pkcs11Module::load(const std::vector<std::string>& candidates,
                                                  std::vector<ModuleLoadFailure>* failures) {
    Registry& r = registry();
    const auto deadline = std::chrono::steady_clock::now() + cardWaitLimit();
    const auto busy = [&] {
        tokenError("PKCS11 LoadLibrary ERROR");
        logError("PKCS11 no module could be loaded: another call into a module does not return");
        if (failures)
            for (const std::string& path : candidates) failures->push_back({path, "an earlier call into the module does not return"});
        return nullptr;
    };
    std::unique_lock<TimedLock> loading(r.loading, std::defer_lock);
    for (;;) {
        if (!loading.try_lock_until(deadline)) return busy();
        if (std::shared_ptr<Pkcs11Module> loaded = current()) return loaded;  // another thread was first
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (r.unfinalised == 0) break;
        }
        // The last holder of the previous module let go on another thread,
        // whose destructor waits for `loading` to finalise it: that goes first.
        loading.unlock();
        std::unique_lock<std::mutex> guard(r.lock);
        if (!r.finalised.wait_until(guard, deadline, [&r] { return r.unfinalised == 0; })) return busy();
    }

    LibraryHandle library;
    CK_FUNCTION_LIST* functions = nullptr;
    std::string loadedPath;
    for (const std::string& path : candidates) {
        dlerror();
        LibraryHandle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!handle) {
            const char* reason = dlerror();
            logMessage("PKCS11 module not loadable: ", path, ": ", reason ? reason : "");
            if (failures) failures->push_back({path, reason ? reason : "cannot be loaded"});
            continue;
        }
        dlerror();
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle.get(), "C_GetFunctionList"));
        const char* symbolError = dlerror();
        CK_FUNCTION_LIST* list = nullptr;
        if (getFunctionList == nullptr || getFunctionList(&list) != CKR_OK || list == nullptr) {
            logMessage("PKCS11 module without a usable C_GetFunctionList: ", path);
            if (failures)
                failures->push_back({path, getFunctionList == nullptr && symbolError
                                               ? std::string(symbolError)
                                               : std::string("C_GetFunctionList gave no function list")});
            continue;
        }
        library = std::move(handle);
        functions = list;
        loadedPath = path;
        break;
    }
    if (!library) {
        std::cerr << "LoadLibrary/GetProcAddress failed" << std::endl;
        tokenError("PKCS11 LoadLibrary ERROR");
        logError("PKCS11 no module could be loaded");
        return nullptr;
    }
    logMessage("PKCS11 module loaded: ", loadedPath);

    tokenDebug("PKCS11 Proc_C_Initialize");
    if (functions->C_Initialize == nullptr) {
        tokenError("PKCS11 Proc_C_Initialize ERROR");
        return nullptr;
    }
    CK_RV rv = functions->C_Initialize(nullptr);
    // Another part of the process may have initialised the module already; it
    // then stays initialised after we are done.
    const bool finalize = rv != CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        tokenError(withReturnValue("PKCS11 Aufruf Proc_C_Initialize() ERROR", rv));
        return nullptr;
    }
    auto module = std::make_shared<Pkcs11Module>(ConstructionKey{}, std::move(library), functions, loadedPath,
                                                 finalize);

    CK_INFO info{};
    rv = functions->C_GetInfo != nullptr ? functions->C_GetInfo(&info) : CKR_FUNCTION_NOT_SUPPORTED;
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Aufruf Proc_C_GetInfo(&info) ERROR", rv));
        return nullptr;  // finalises and unloads again
    }
    tokenDebug("m_Manufacturer: " + fixedText(info.manufacturerID));
    tokenDebug("m_Description: " + fixedText(info.libraryDescription));
    tokenDebug("m_Version: " + std::to_string(info.libraryVersion.major) + "." +
               std::to_string(info.libraryVersion.minor));
    std::lock_guard<std::mutex> guard(r.lock);
    r.current = module;
    return module;
}

}  // namespace Norvik
