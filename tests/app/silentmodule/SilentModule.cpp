// A PKCS#11 module that never answers: C_Initialize blocks for good, as a
// module waiting on a reader that does not respond would. Only the entry
// table and C_Initialize exist; nothing past them is ever reached.

#include <unistd.h>

#include <p11-kit/pkcs11.h>

namespace {

CK_RV silentInitialize(void*) {
    for (;;) pause();
    return CKR_OK;
}

CK_FUNCTION_LIST functions = [] {
    CK_FUNCTION_LIST list{};
    list.version = {2, 20};
    list.C_Initialize = silentInitialize;
    return list;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (!list) return CKR_ARGUMENTS_BAD;
    *list = &functions;
    return CKR_OK;
}
