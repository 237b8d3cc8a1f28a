// A small PKCS#11 module for the situations SoftHSM2 cannot produce: many
// slots, slots that are not removable or carry the zero serial, a PIN that
// counts down and locks, a PIN pad, a signing call that the person cancels,
// more private keys than one search returns, a broken module without entry
// points, a card taken out or failing while it signs. The scenario is read
// from VELORIS_TESTP11_SCENARIO at C_Initialize; VELORIS_TESTP11_CERTIFICATE
// (a DER file) gives the card a signature certificate "C.CH.SIG", and
// VELORIS_TESTP11_TRIES the PIN tries left at the start (default 3).
//
// C_Sign does not sign: it returns the data it was given, so a test can see
// exactly what the caller asked the card to sign.
//
// A call that hangs: with VELORIS_TESTP11_GATE naming a file, the call named
// by VELORIS_TESTP11_STALL (C_Initialize or C_GetSlotList) waits while that
// file exists (tests/support/CallGate.h).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "tests/support/CallGate.h"

namespace {

// One reader with a card; every field but id, label and serial keeps its default unless a scenario
// changes it. A tokenInfoResult other than CKR_OK is returned by GetTokenInfo before any token
// field is filled.
struct Slot {
    CK_SLOT_ID id = 0;
    std::string label;
    std::string serial;  // 16 characters
    bool removable = true;
    bool initialised = true;
    CK_RV tokenInfoResult = CKR_OK;
};

// The object's handle is its index in State::objects plus one. Only certificates carry bytes in
// value; keys made by key() have an empty value.
struct Object {
    CK_OBJECT_CLASS objectClass = CKO_PRIVATE_KEY;
    std::string label;
    CK_KEY_TYPE keyType = CKK_EC;
    std::vector<CK_BYTE> value;
};

// The one module-wide state. Login, the running search and the running signature are not tied to a
// session, so any open session sees and ends them. loadScenario and Finalize replace it with a
// fresh State.
struct State {
    bool initialised = false;
    std::vector<Slot> slots;
    std::vector<Object> objects;
    bool loginRequired = false;
    bool protectedPath = false;
    std::string pin = "4711";
    // Read by pinFlags and Login. Starts at 3 unless VELORIS_TESTP11_TRIES says otherwise.
    int triesLeft = 3;
    bool loggedIn = false;
    CK_RV signResult = CKR_OK;
    // Maps each open session handle to the slot it was opened on.
    std::map<CK_SESSION_HANDLE, CK_SLOT_ID> sessions;
    // Starts at 1 and only grows, so 0 is never handed out and a closed handle is never reused.
    CK_SESSION_HANDLE nextSession = 1;
    // Handles still to be returned by FindObjects, taken from the front.
    std::vector<CK_OBJECT_HANDLE> found;
    bool searching = false;
    CK_OBJECT_HANDLE signingKey = 0;
    bool signing = false;
};

// Not part of State, so the counters survive Finalize and count across repeated initialisations
// while the library stays loaded.
State state;
int initializeCalls = 0;
int finalizeCalls = 0;

// Left-pads the decimal number with zeros to 16 characters, e.g. 7 gives "0000000000000007" and 0
// gives sixteen zeros. An unsigned has at most 10 digits, so the pad length never goes below 6.
std::string serialOf(unsigned number) {
    std::string digits = std::to_string(number);
    return std::string(16 - digits.size(), '0') + digits;
}

// PKCS#11 text fields are blank-padded and not NUL-terminated. Text longer than the field is cut
// to size.
void padInto(CK_UTF8CHAR* field, std::size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Aggregate initialisation fills only id, label and serial, so the card is removable, initialised
// and answers C_GetTokenInfo.
Slot card(CK_SLOT_ID id, unsigned serial) { return Slot{id, "Test Card " + std::to_string(id), serialOf(serial)}; }

Object key(const std::string& label, CK_KEY_TYPE type) { return Object{CKO_PRIVATE_KEY, label, type, {}}; }

// The certificate VELORIS_TESTP11_CERTIFICATE names, as the card's "C.CH.SIG".
void addCertificateFromEnvironment() {
    // Without the variable no certificate exists. A file that cannot be read yields no bytes, and
    // nothing is added either.
    const char* path = std::getenv("VELORIS_TESTP11_CERTIFICATE");
    if (path == nullptr)
        return;
    std::ifstream in(path, std::ios::binary);
    std::vector<CK_BYTE> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!der.empty())
        state.objects.push_back(Object{CKO_CERTIFICATE, "C.CH.SIG", 0, std::move(der)});
}

// The reset comes first, so nothing from a previous initialisation leaks in. An unknown or empty
// scenario name leaves no slots at all.
void loadScenario(const std::string& scenario) {
    state = State{};
    state.initialised = true;
    // atoi yields 0 for text that is not a number, which pinFlags and Login treat as an already
    // locked PIN.
    if (const char* tries = std::getenv("VELORIS_TESTP11_TRIES"))
        state.triesLeft = std::atoi(tries);
    if (scenario == "manyslots") {
        // 200 cards with slot ids 1000 to 1199 and serials 1 to 200.
        for (unsigned i = 0; i < 200; ++i)
            state.slots.push_back(card(1000 + i, i + 1));
    } else if (scenario == "filters") {
        // Slots 2 to 5 each differ from a plain card in exactly one way; 1 and 6 are plain.
        state.slots.push_back(card(1, 1));  // kept
        Slot fixedReader = card(2, 2);
        fixedReader.removable = false;
        state.slots.push_back(fixedReader);
        Slot zeroSerial = card(3, 0);
        state.slots.push_back(zeroSerial);
        Slot blank = card(4, 4);
        blank.initialised = false;
        state.slots.push_back(blank);
        Slot broken = card(5, 5);
        broken.tokenInfoResult = CKR_DEVICE_ERROR;
        state.slots.push_back(broken);
        state.slots.push_back(card(6, 6));  // kept
    } else if (scenario == "lockingpin") {
        state.slots.push_back(card(1, 1));
        state.loginRequired = true;
        state.objects.push_back(key("SK.CH.SIG", CKK_EC));
    } else if (scenario == "removed" || scenario == "carderror") {
        // The card is taken out of the reader, or fails, while it signs.
        state.slots.push_back(card(1, 1));
        state.objects.push_back(key("SK.CH.SIG", CKK_EC));
        // Both cases fail only inside C_Sign; SignInit still succeeds.
        state.signResult = scenario == "removed" ? CKR_DEVICE_REMOVED : CKR_DEVICE_ERROR;
    } else if (scenario == "pinpad") {
        state.slots.push_back(card(1, 1));
        state.loginRequired = true;
        state.protectedPath = true;
        state.objects.push_back(key("SK.CH.SIG", CKK_EC));
    } else if (scenario == "cancel") {
        // The module asks for the PIN itself during C_Sign; the person cancels.
        state.slots.push_back(card(1, 1));
        state.objects.push_back(key("SK.CH.SIG", CKK_EC));
        state.signResult = CKR_FUNCTION_CANCELED;
    } else if (scenario == "keys") {
        state.slots.push_back(card(1, 1));
        state.objects.push_back(key("SK.CH.EKEY", CKK_RSA));
        state.objects.push_back(key("SK.CH.SIG.2025", CKK_EC));  // found by its prefix
        // A 6000-byte certificate value, so a size query on CKA_VALUE reports 6000.
        state.objects.push_back(Object{CKO_CERTIFICATE, "C.CH.SIG", 0, std::vector<CK_BYTE>(6000, 0x30)});
        state.objects.push_back(key("SK.CH.DSA", CKK_DSA));
    } else if (scenario == "elevenkeys") {
        state.slots.push_back(card(1, 1));
        // Ten RSA keys come first, so SK.CH.SIG gets handle 11.
        for (int i = 1; i <= 10; ++i)
            state.objects.push_back(key("AUT." + std::to_string(i), CKK_RSA));
        state.objects.push_back(key("SK.CH.SIG", CKK_EC));  // the eleventh
    } else if (scenario == "dsakey") {
        state.slots.push_back(card(1, 1));
        state.objects.push_back(key("SK.CH.SIG", CKK_DSA));
    }
    // Runs after the scenario's objects, so the certificate's handle follows theirs; in
    // "lockingpin" the key is 1 and the certificate 2.
    addCertificateFromEnvironment();
}

// With 3 or more tries left there are no flags; 2 gives COUNT_LOW; 1 gives FINAL_TRY and
// COUNT_LOW; 0 or less gives LOCKED.
CK_FLAGS pinFlags() {
    if (state.triesLeft <= 0)
        return CKF_USER_PIN_LOCKED;
    if (state.triesLeft == 1)
        return CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW;
    if (state.triesLeft < 3)
        return CKF_USER_PIN_COUNT_LOW;
    return 0;
}

const Slot* findSlot(CK_SLOT_ID id) {
    for (const Slot& slot : state.slots)
        if (slot.id == id)
            return &slot;
    return nullptr;
}

// Certificates are always visible. Private keys are hidden only while a login is required and has
// not happened.
bool visible(const Object& object) {
    return object.objectClass != CKO_PRIVATE_KEY || !state.loginRequired || state.loggedIn;
}

// Inverse of the index-plus-one handle scheme: with four objects, handles 1 to 4 are valid and 0
// or 5 give null.
const Object* objectOf(CK_OBJECT_HANDLE handle) {
    if (handle == 0 || handle > state.objects.size())
        return nullptr;
    return &state.objects[handle - 1];
}

// Both variables must be set and STALL must name this exact function.
void stallIfAsked(const char* function) {
    const char* gate = std::getenv("VELORIS_TESTP11_GATE");
    const char* stall = std::getenv("VELORIS_TESTP11_STALL");
    if (gate != nullptr && stall != nullptr && std::strcmp(stall, function) == 0) veloris::test::waitAtGate(gate);
}

// Shared by every session-based entry point. It reports "not initialised" before an unknown
// handle.
CK_RV checkSession(CK_SESSION_HANDLE session) {
    if (!state.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    return state.sessions.count(session) ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

// --- entry points ------------------------------------------------------------

CK_RV Initialize(void*) {
    // The wait comes before the initialised check, so the call hangs even when it would then fail.
    stallIfAsked("C_Initialize");
    if (state.initialised)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    // Only an initialisation that loads a scenario is counted, not a repeated call.
    ++initializeCalls;
    const char* scenario = std::getenv("VELORIS_TESTP11_SCENARIO");
    // An unset variable is treated like an empty name.
    loadScenario(scenario ? scenario : "");
    return CKR_OK;
}

CK_RV Finalize(void*) {
    if (!state.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    ++finalizeCalls;
    // Drops slots, sessions, login and any running search or signature in one step.
    state = State{};
    return CKR_OK;
}

CK_RV GetInfo(CK_INFO* info) {
    if (!state.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    std::memset(info, 0, sizeof *info);
    // Reports Cryptoki 2.40.
    info->cryptokiVersion = {2, 40};
    padInto(info->manufacturerID, sizeof info->manufacturerID, "Norvik test");
    padInto(info->libraryDescription, sizeof info->libraryDescription, "Veloris test module");
    info->libraryVersion = {1, 7};
    return CKR_OK;
}

// The CK_BBOOL is ignored; every slot reports a card as present.
CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID* list, CK_ULONG* count) {
    stallIfAsked("C_GetSlotList");
    if (!state.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    const CK_ULONG available = state.slots.size();
    // Size query: a null list only reports how many ids would be written.
    if (list == nullptr) {
        *count = available;
        return CKR_OK;
    }
    // Too small a buffer writes nothing but still reports the needed count.
    if (*count < available) {
        *count = available;
        return CKR_BUFFER_TOO_SMALL;
    }
    for (CK_ULONG i = 0; i < available; ++i)
        list[i] = state.slots[i].id;
    *count = available;
    return CKR_OK;
}

// No initialised check: after Finalize there are no slots, so any id gives CKR_SLOT_ID_INVALID.
CK_RV GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO* info) {
    const Slot* slot = findSlot(id);
    if (slot == nullptr)
        return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof *info);
    padInto(info->slotDescription, sizeof info->slotDescription, "Test reader");
    padInto(info->manufacturerID, sizeof info->manufacturerID, "Norvik test");
    info->flags = CKF_TOKEN_PRESENT | (slot->removable ? CKF_REMOVABLE_DEVICE : 0);
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO* info) {
    const Slot* slot = findSlot(id);
    if (slot == nullptr)
        return CKR_SLOT_ID_INVALID;
    // A failing card returns its code before info is touched.
    if (slot->tokenInfoResult != CKR_OK)
        return slot->tokenInfoResult;
    std::memset(info, 0, sizeof *info);
    padInto(info->label, sizeof info->label, slot->label);
    padInto(info->manufacturerID, sizeof info->manufacturerID, "Norvik test");
    padInto(info->model, sizeof info->model, "Test");
    // Copies exactly the 16-byte field, which serialOf's fixed length fills.
    std::memcpy(info->serialNumber, slot->serial.data(), sizeof info->serialNumber);
    // Login and PIN-pad flags come from the module-wide state, so all slots report the same.
    info->flags = (slot->initialised ? CKF_TOKEN_INITIALIZED : 0) | (state.loginRequired ? CKF_LOGIN_REQUIRED : 0) |
                  (state.protectedPath ? CKF_PROTECTED_AUTHENTICATION_PATH : 0) | CKF_USER_PIN_INITIALIZED |
                  pinFlags();
    return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID id, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
    if (!state.initialised)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (findSlot(id) == nullptr)
        return CKR_SLOT_ID_INVALID;
    // Only the serial-session flag is checked; a read-write request is accepted without
    // distinction.
    if (!(flags & CKF_SERIAL_SESSION))
        return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    *session = state.nextSession++;
    state.sessions[*session] = id;
    return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE session) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    state.sessions.erase(session);
    if (state.sessions.empty())
        state.loggedIn = false;  // the login ends with the last session
    state.searching = false;
    state.signing = false;
    return CKR_OK;
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO* info) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    std::memset(info, 0, sizeof *info);
    info->slotID = state.sessions[session];
    // Always a read-only state, even when read-write was asked for at C_OpenSession.
    info->state = state.loggedIn ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
    info->flags = CKF_SERIAL_SESSION;
    return CKR_OK;
}

// The lock check comes before any PIN is compared, so a locked card refuses even the right PIN. A
// PIN-pad login never spends a try.
CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR* pin, CK_ULONG pinLength) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (user != CKU_USER)
        return CKR_USER_TYPE_INVALID;
    if (state.loggedIn)
        return CKR_USER_ALREADY_LOGGED_IN;
    if (state.triesLeft <= 0)
        return CKR_PIN_LOCKED;
    if (state.protectedPath) {
        if (pin != nullptr)
            return CKR_ARGUMENTS_BAD;  // a PIN pad takes no PIN from the host
        state.loggedIn = true;
        return CKR_OK;
    }
    // Each wrong or missing PIN costs a try. From 3: wrong gives 2 and CKR_PIN_INCORRECT, again 1,
    // and the third gives 0 and CKR_PIN_LOCKED; later calls stop at the lock check.
    if (pin == nullptr || std::string(reinterpret_cast<const char*>(pin), pinLength) != state.pin) {
        --state.triesLeft;
        return state.triesLeft <= 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
    }
    // Success resets to 3, whatever VELORIS_TESTP11_TRIES set at the start.
    state.triesLeft = 3;
    state.loggedIn = true;
    return CKR_OK;
}

// Visibility is judged now, so a login after C_FindObjectsInit does not change this search. An
// empty template matches every visible object.
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ, CK_ULONG count) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (state.searching)
        return CKR_OPERATION_ACTIVE;
    state.found.clear();
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        const Object& object = state.objects[i];
        if (!visible(object))
            continue;
        bool matches = true;
        // Only CKA_CLASS and CKA_LABEL are understood. A class value must be exactly
        // CK_OBJECT_CLASS-sized, a label must equal the whole label, and any other attribute type
        // matches nothing.
        for (CK_ULONG a = 0; a < count && matches; ++a) {
            if (templ[a].type == CKA_CLASS)
                matches = templ[a].ulValueLen == sizeof(CK_OBJECT_CLASS) &&
                          *static_cast<CK_OBJECT_CLASS*>(templ[a].pValue) == object.objectClass;
            else if (templ[a].type == CKA_LABEL)
                matches = std::string(static_cast<const char*>(templ[a].pValue), templ[a].ulValueLen) == object.label;
            else
                matches = false;
        }
        if (matches)
            state.found.push_back(i + 1);
    }
    state.searching = true;
    return CKR_OK;
}

// Drains up to maxCount handles per call: eleven matches with maxCount 10 give 10, then 1, then 0.
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* handles, CK_ULONG maxCount, CK_ULONG* count) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (!state.searching)
        return CKR_OPERATION_NOT_INITIALIZED;
    CK_ULONG n = 0;
    while (n < maxCount && !state.found.empty()) {
        handles[n++] = state.found.front();
        state.found.erase(state.found.begin());
    }
    *count = n;
    return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE session) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (!state.searching)
        return CKR_OPERATION_NOT_INITIALIZED;
    state.searching = false;
    return CKR_OK;
}

// A null pValue is a size query. A buffer too small gets CK_UNAVAILABLE_INFORMATION and nothing is
// copied.
CK_RV copyAttribute(CK_ATTRIBUTE& attribute, const void* data, CK_ULONG size) {
    if (attribute.pValue == nullptr) {
        attribute.ulValueLen = size;
        return CKR_OK;
    }
    if (attribute.ulValueLen < size) {
        attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(attribute.pValue, data, size);
    attribute.ulValueLen = size;
    return CKR_OK;
}

// Every requested attribute is processed even after one fails; the returned code is that of the
// last failing attribute.
CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE* templ, CK_ULONG count) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    const Object* object = objectOf(handle);
    if (object == nullptr || !visible(*object))
        return CKR_OBJECT_HANDLE_INVALID;
    CK_RV result = CKR_OK;
    for (CK_ULONG a = 0; a < count; ++a) {
        CK_RV rv = CKR_OK;
        // CKA_ALWAYS_AUTHENTICATE reads as false for every object.
        CK_BBOOL no = CK_FALSE;
        switch (templ[a].type) {
        case CKA_LABEL:
            rv = copyAttribute(templ[a], object->label.data(), object->label.size());
            break;
        case CKA_KEY_TYPE:
            rv = copyAttribute(templ[a], &object->keyType, sizeof object->keyType);
            break;
        case CKA_VALUE:
            rv = copyAttribute(templ[a], object->value.data(), object->value.size());
            break;
        case CKA_ALWAYS_AUTHENTICATE:
            rv = copyAttribute(templ[a], &no, sizeof no);
            break;
        default:
            // Any other attribute is marked unavailable, as PKCS#11 asks for unknown types.
            templ[a].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        }
        if (rv != CKR_OK)
            result = rv;
    }
    return result;
}

// Only RSA keys with CKM_RSA_PKCS and EC keys with CKM_ECDSA are accepted, so the DSA keys of
// "keys" and "dsakey" always give CKR_KEY_TYPE_INCONSISTENT.
CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE handle) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (state.signing)
        return CKR_OPERATION_ACTIVE;
    const Object* object = objectOf(handle);
    if (object == nullptr || !visible(*object) || object->objectClass != CKO_PRIVATE_KEY)
        return CKR_KEY_HANDLE_INVALID;
    const bool fits = (object->keyType == CKK_RSA && mechanism->mechanism == CKM_RSA_PKCS) ||
                      (object->keyType == CKK_EC && mechanism->mechanism == CKM_ECDSA);
    if (!fits)
        return CKR_KEY_TYPE_INCONSISTENT;
    state.signingKey = handle;
    state.signing = true;
    return CKR_OK;
}

// The "signature" is the data itself, so its length always equals dataLength.
CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE* data, CK_ULONG dataLength, CK_BYTE* signature, CK_ULONG* length) {
    if (CK_RV rv = checkSession(session); rv != CKR_OK)
        return rv;
    if (!state.signing)
        return CKR_OPERATION_NOT_INITIALIZED;
    // A size query keeps the operation running.
    if (signature == nullptr) {
        *length = dataLength;
        return CKR_OK;
    }
    // The operation ends before the scenario's result or a buffer check, so after a cancel, a
    // removed card or CKR_BUFFER_TOO_SMALL the caller needs a new C_SignInit.
    state.signing = false;
    if (state.signResult != CKR_OK)
        return state.signResult;
    if (*length < dataLength) {
        *length = dataLength;
        return CKR_BUFFER_TOO_SMALL;
    }
    std::memcpy(signature, data, dataLength);
    *length = dataLength;
    return CKR_OK;
}

CK_FUNCTION_LIST functionList() {
    // Value-initialised, so every entry point not set below is null.
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetInfo = GetInfo;
    list.C_GetSlotList = GetSlotList;
    list.C_GetSlotInfo = GetSlotInfo;
    list.C_GetTokenInfo = GetTokenInfo;
    list.C_OpenSession = OpenSession;
    list.C_CloseSession = CloseSession;
    list.C_GetSessionInfo = GetSessionInfo;
    list.C_Login = Login;
    list.C_FindObjectsInit = FindObjectsInit;
    list.C_FindObjects = FindObjects;
    list.C_FindObjectsFinal = FindObjectsFinal;
    list.C_GetAttributeValue = GetAttributeValue;
    list.C_SignInit = SignInit;
    list.C_Sign = Sign;
    return list;
}

// A broken module: it can only be initialised and describe itself.
CK_FUNCTION_LIST sparseFunctionList() {
    // Only these three entries are set; every other pointer is null.
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetInfo = GetInfo;
    return list;
}

// Built once at load time, so the pointers C_GetFunctionList hands out stay valid while the
// library is loaded.
CK_FUNCTION_LIST fullList = functionList();
CK_FUNCTION_LIST sparseList = sparseFunctionList();

}  // namespace

extern "C" {

// The scenario is read on each call, and only "sparse" selects the short list. loadScenario knows
// no "sparse", so that module has no slots.
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
    if (list == nullptr)
        return CKR_ARGUMENTS_BAD;
    const char* scenario = std::getenv("VELORIS_TESTP11_SCENARIO");
    *list = scenario != nullptr && std::string(scenario) == "sparse" ? &sparseList : &fullList;
    return CKR_OK;
}

// Counters for the tests (not PKCS#11): how often the module was initialised
// and finalised since it was loaded.
__attribute__((visibility("default"))) int veloris_testp11_initialize_calls() { return initializeCalls; }
// Plain C exports beside C_GetFunctionList, read directly by the tests.
__attribute__((visibility("default"))) int veloris_testp11_finalize_calls() { return finalizeCalls; }

}
