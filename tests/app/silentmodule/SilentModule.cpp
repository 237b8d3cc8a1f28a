// A PKCS#11 module that does not answer, in three forms chosen by the
// environment (read when the module is loaded or called):
//
// - alone: C_Initialize blocks for good, as a module waiting on a reader
//   that does not respond; only the entry table and C_Initialize exist;
// - with VELORIS_SILENTP11_GATE naming a file: C_Initialize blocks while
//   that file exists, then fails with CKR_DEVICE_ERROR (a reader that wakes
//   up late, after the caller has given up);
// - with VELORIS_SILENTP11_TARGET naming a real module (the demo card's) as
//   well: every call goes to that module, and only the call named by
//   VELORIS_SILENTP11_STALL (C_GetSlotList or C_Sign) blocks while the gate
//   file exists: a card that stalls in the middle of its work.
//
// The gate is tests/support/CallGate.h.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <p11-kit/pkcs11.h>

#include "tests/support/CallGate.h"

namespace {

const char* gate() { return std::getenv("VELORIS_SILENTP11_GATE"); }

void waitAtGate() {
    const char* path = gate();
    if (path == nullptr)
        for (;;) pause();
    veloris::test::waitAtGate(path);
}

bool stallsAt(const char* function) {
    const char* chosen = std::getenv("VELORIS_SILENTP11_STALL");
    return chosen != nullptr && std::strcmp(chosen, function) == 0;
}

CK_RV silentInitialize(void*) {
    waitAtGate();
    return CKR_DEVICE_ERROR;
}

CK_FUNCTION_LIST silentFunctions = [] {
    CK_FUNCTION_LIST list{};
    list.version = {2, 20};
    list.C_Initialize = silentInitialize;
    return list;
}();

// The real module behind the stalling one, and our copy of its table.
CK_FUNCTION_LIST* target = nullptr;
CK_FUNCTION_LIST proxyFunctions{};

CK_RV stallingGetSlotList(CK_BBOOL present, CK_SLOT_ID* list, CK_ULONG* count) {
    if (stallsAt("C_GetSlotList")) waitAtGate();
    return target->C_GetSlotList(present, list, count);
}

CK_RV stallingSign(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG length, CK_BYTE* signature,
                   CK_ULONG* signatureLength) {
    if (stallsAt("C_Sign") && signature != nullptr) waitAtGate();
    return target->C_Sign(session, data, length, signature, signatureLength);
}

CK_RV proxyTo(const char* path, CK_FUNCTION_LIST** list) {
    // Kept loaded for the life of the process: the proxy may be loaded again.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CKR_GENERAL_ERROR;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    if (getList == nullptr || getList(&target) != CKR_OK || target == nullptr) return CKR_GENERAL_ERROR;
    proxyFunctions = *target;
    proxyFunctions.C_GetSlotList = stallingGetSlotList;
    proxyFunctions.C_Sign = stallingSign;
    *list = &proxyFunctions;
    return CKR_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    if (const char* real = std::getenv("VELORIS_SILENTP11_TARGET")) return proxyTo(real, list);
    *list = &silentFunctions;
    return CKR_OK;
}
