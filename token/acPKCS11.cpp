#include "token/acPKCS11.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

#include "infra/Sha256.h"
#include "token/Pkcs11Module.h"
#include "token/Pkcs11ModulePath.h"
#include "token/TokenDiagnostics.h"

namespace Norvik {

static_assert(std::is_same_v<CK_SLOT_ID, unsigned long>, "TokenSlot::slotId holds a CK_SLOT_ID");
static_assert(std::is_same_v<CK_SESSION_HANDLE, unsigned long>, "session_ holds a CK_SESSION_HANDLE");

namespace {

constexpr std::size_t kMaxSlots = 128;
constexpr CK_ULONG kMaxSlotListLength = 65536;
constexpr CK_ULONG kMaxObjects = 10;      // a search looks at no more handles than this
constexpr std::size_t kLabelBuffer = 256;
constexpr std::size_t kCertificateBuffer = 5012;
constexpr std::size_t kMaxDataToSign = 2048;
constexpr std::string_view kNoSerial = "0000000000000000";

// DER prefix of a DigestInfo for SHA-256 (RFC 8017, 9.2 note 1).
constexpr std::array<std::uint8_t, 19> kSha256DigestInfoPrefix = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Calls an entry of the function list; a broken module may leave entries null.
template <typename Function, typename... Args>
CK_RV call(Function function, Args... args) {
    return function != nullptr ? function(args...) : CKR_FUNCTION_NOT_SUPPORTED;
}

template <std::size_t N>
std::string fixedText(const CK_UTF8CHAR (&field)[N]) {
    return std::string(reinterpret_cast<const char*>(field), N);
}

std::string trimmedLabel(const CK_TOKEN_INFO& info) {
    std::string label = fixedText(info.label);
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

PinState pinStateOf(CK_FLAGS flags) {
    if (flags & CKF_USER_PIN_LOCKED)
        return PinState::Locked;
    if (flags & CKF_USER_PIN_FINAL_TRY)
        return PinState::FinalTry;
    if (flags & CKF_USER_PIN_COUNT_LOW)
        return PinState::CountLow;
    return PinState::Normal;
}

TokenFailure failureOf(CK_RV rv) {
    switch (rv) {
    case CKR_PIN_INCORRECT:
        return TokenFailure::PinIncorrect;
    case CKR_PIN_LOCKED:
        return TokenFailure::PinLocked;
    case CKR_FUNCTION_CANCELED:
        return TokenFailure::Cancelled;
    default:
        return TokenFailure::ModuleError;
    }
}

// The texts a failing object search reports; the certificate search and the
// key search word them differently.
struct SearchTexts {
    const char* init;
    const char* find;
    const char* final;
    const char* summary;  // sent after the failing call's text; null for none
};

constexpr SearchTexts kCertificateSearchTexts = {"PKCS11 Proc_C_FindObjectsInit", "PKCS11 Proc_C_FindObjects",
                                                 "PKCS11 Proc_C_FindObjectsFinal", "PKCS11 FindObjects ERROR"};
constexpr SearchTexts kKeySearchTexts = {"PKCS11 Proc_C_FindObjectsInit ERROR", "PKCS11 Proc_C_FindObjects ERROR",
                                         "PKCS11 Proc_C_FindObjectsFinal ERROR", nullptr};

struct SearchResult {
    CK_RV rv = CKR_OK;
    std::vector<CK_OBJECT_HANDLE> handles;
};

// C_FindObjectsInit, one C_FindObjects for at most kMaxObjects handles,
// C_FindObjectsFinal. The search is finished also after a failing
// C_FindObjects, so the session can search again.
SearchResult findObjects(CK_FUNCTION_LIST* fn, CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ, CK_ULONG count,
                         const SearchTexts& texts) {
    SearchResult result;
    auto report = [&](const char* text, CK_RV rv) {
        tokenError(withReturnValue(text, rv));
        if (texts.summary != nullptr)
            tokenError(texts.summary);
        result.rv = rv;
        result.handles.clear();
        return result;
    };
    CK_RV rv = call(fn->C_FindObjectsInit, session, templ, count);
    if (rv != CKR_OK)
        return report(texts.init, rv);
    std::array<CK_OBJECT_HANDLE, kMaxObjects> found{};
    CK_ULONG foundCount = 0;
    const CK_RV findRv = call(fn->C_FindObjects, session, found.data(), kMaxObjects, &foundCount);
    rv = call(fn->C_FindObjectsFinal, session);
    if (findRv != CKR_OK)
        return report(texts.find, findRv);
    if (rv != CKR_OK)
        return report(texts.final, rv);
    result.handles.assign(found.begin(), found.begin() + std::min<CK_ULONG>(foundCount, kMaxObjects));
    return result;
}

}  // namespace

acPKCS11::acPKCS11() : acPKCS11(pkcs11ModuleCandidates(kDefaultPkcs11Module)) {}

acPKCS11::acPKCS11(std::vector<std::string> moduleCandidates) : moduleCandidates_(std::move(moduleCandidates)) {
    init();
}

acPKCS11::~acPKCS11() {
    closeOpenSession();
    module_.reset();
}

bool acPKCS11::initialised() { return Pkcs11Module::current() != nullptr; }

std::string acPKCS11::modulePath() const { return module_ ? module_->path() : std::string(); }

bool acPKCS11::fail(TokenFailure failure, unsigned long returnValue) {
    lastFailure_ = failure;
    lastReturnValue_ = returnValue;
    return false;
}

bool acPKCS11::init() {
    lastFailure_ = TokenFailure::None;
    if (module_)
        return true;
    if (auto loaded = Pkcs11Module::current()) {
        module_ = std::move(loaded);  // another object loaded it: share, load nothing
        return true;
    }
    // One attempt per object: a second would only repeat the same failure
    // (and its message) for the same files.
    if (loadAttempted_) return fail(TokenFailure::NotLoaded);
    loadAttempted_ = true;
    tokenDebug("PKCS11 INIT");
    tokenDebug("PKCS11 LoadLibrary");
    loadFailures_.clear();
    module_ = Pkcs11Module::load(moduleCandidates_, &loadFailures_);
    return module_ ? true : fail(TokenFailure::NotLoaded);
}

bool acPKCS11::destroy() {
    tokenDebug("PKCS11 Destroy");
    closeOpenSession();
    module_.reset();
    loadAttempted_ = false;
    return true;
}

void acPKCS11::closeOpenSession() {
    if (session_ != 0 && module_) {
        closeOpenSession(module_->calls());
        return;
    }
    session_ = 0;
    loggedIn_ = false;
    currentSlotIndex_ = -1;
}

void acPKCS11::closeOpenSession(const Pkcs11Calls& fn) {
    // Behind a call that hangs the session is forgotten; C_Finalize closes it.
    if (session_ != 0 && fn) {
        // Closing the last session ends the login too, but a module may keep
        // other sessions of ours; the login must not outlive this one.
        if (loggedIn_) call(fn->C_Logout, session_);
        call(fn->C_CloseSession, session_);
    }
    session_ = 0;
    loggedIn_ = false;
    currentSlotIndex_ = -1;
}

bool acPKCS11::GetSlots(std::vector<TokenSlot>& slots) {
    lastFailure_ = TokenFailure::None;
    tokenDebug("PKCS11 GetSlots");
    slots.clear();
    slots_.clear();
    if (!module_)
        return fail(TokenFailure::NotLoaded);
    const Pkcs11Calls fn = module_->calls();
    if (!fn) return fail(TokenFailure::ModuleError);

    CK_ULONG count = 0;
    CK_RV rv = call(fn->C_GetSlotList, CK_TRUE, nullptr, &count);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_GetSlotList ERROR", rv));
        return fail(TokenFailure::ModuleError, rv);
    }
    // Fetch the whole list (a shorter buffer only earns CKR_BUFFER_TOO_SMALL)
    // and look at its first kMaxSlots entries. A reader plugged in between the
    // two calls makes the list longer: ask again a few times.
    std::vector<CK_SLOT_ID> ids;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (count > kMaxSlotListLength) {
            rv = CKR_BUFFER_TOO_SMALL;  // a count no reader set can have: refuse to allocate it
            break;
        }
        ids.resize(count);
        rv = call(fn->C_GetSlotList, CK_TRUE, ids.empty() ? nullptr : ids.data(), &count);
        if (rv != CKR_BUFFER_TOO_SMALL)
            break;
    }
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_GetSlotList(2) ERROR", rv));
        return fail(TokenFailure::ModuleError, rv);
    }
    ids.resize(std::min<std::size_t>({ids.size(), count, kMaxSlots}));

    for (CK_SLOT_ID id : ids) {
        CK_TOKEN_INFO tokenInfo{};
        CK_SLOT_INFO slotInfo{};
        rv = call(fn->C_GetTokenInfo, id, &tokenInfo);
        if (rv == CKR_OK)
            rv = call(fn->C_GetSlotInfo, id, &slotInfo);
        if (rv != CKR_OK) {
            tokenError(withReturnValue("PKCS11 Proc_C_GetTokenInfo ERROR (continue)", rv));
            continue;
        }
        TokenSlot slot{id, fixedText(tokenInfo.label), fixedText(tokenInfo.serialNumber)};
        tokenDebug("token label: " + slot.label);
        tokenDebug("token serial: " + slot.serial);
        // A token that was never initialised holds no keys (SoftHSM2 always
        // shows one such spare slot); it cannot be a signer.
        if (!(tokenInfo.flags & CKF_TOKEN_INITIALIZED))
            continue;
        if ((slotInfo.flags & CKF_REMOVABLE_DEVICE) && slot.serial != kNoSerial)
            slots_.push_back(std::move(slot));
    }
    slots = slots_;
    return true;
}

bool acPKCS11::OpenSession(int slotIndex) {
    lastFailure_ = TokenFailure::None;
    tokenDebug("PKCS11 OpenSession");
    if (slotIndex < 0 || static_cast<std::size_t>(slotIndex) >= slots_.size()) {
        tokenError("PKCS11 slotListIndex out of range");
        return fail(TokenFailure::BadRequest);
    }
    if (!module_)
        return fail(TokenFailure::NotLoaded);
    if (keepSession_ && session_ != 0 && currentSlotIndex_ == slotIndex)
        return true;  // the kept session, still logged in
    const Pkcs11Calls fn = module_->calls();
    if (!fn) return fail(TokenFailure::NoSession);
    // A session left open by a failed operation is closed rather than
    // forgotten: a forgotten session would keep the card logged in.
    closeOpenSession(fn);
    CK_SESSION_HANDLE handle = 0;
    const CK_RV rv = call(fn->C_OpenSession, slots_[static_cast<std::size_t>(slotIndex)].slotId,
                          CK_FLAGS{CKF_SERIAL_SESSION}, nullptr, CK_NOTIFY{nullptr}, &handle);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_OpenSession ERROR", rv));
        session_ = 0;
        return fail(TokenFailure::NoSession, rv);
    }
    session_ = handle;
    currentSlotIndex_ = slotIndex;
    sessionSlotId_ = slots_[static_cast<std::size_t>(slotIndex)].slotId;
    return true;
}

bool acPKCS11::CloseSession() {
    lastFailure_ = TokenFailure::None;
    if (keepSession_) return true;  // closed when keeping ends
    tokenDebug("PKCS11 Proc_C_CloseSession");
    closeOpenSession();
    return true;
}

void acPKCS11::keepSessionOpen(bool keep) {
    keepSession_ = keep;
    if (!keep) closeOpenSession();
}

slCertificate acPKCS11::certificate() const {
    slCertificate certificate;
    certificate.fromDer(certificateValue_);
    return certificate;
}

bool acPKCS11::GetCertificate(bool useSignatureKey) {
    lastFailure_ = TokenFailure::None;
    if (session_ == 0 || !module_) {
        tokenError("PKCS11 Session nicht offen");
        return fail(TokenFailure::NoSession);
    }
    const Pkcs11Calls fn = module_->calls();
    if (!fn) return fail(TokenFailure::ModuleError);
    const std::string_view wanted = useSignatureKey ? kSignatureCertificateLabel : kSecondCertificateLabel;

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    std::string labelValue(wanted);  // the label's characters, no terminating zero
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_LABEL, labelValue.data(), labelValue.size()},
    };
    const SearchResult search = findObjects(fn.get(), session_, templ, 2, kCertificateSearchTexts);
    if (search.rv != CKR_OK)
        return fail(TokenFailure::ModuleError, search.rv);
    tokenDebug("Objects Found Final Fertig");

    std::array<CK_BYTE, kLabelBuffer> label{};
    std::vector<CK_BYTE> value(kCertificateBuffer);
    for (CK_OBJECT_HANDLE handle : search.handles) {
        CK_ATTRIBUTE attributes[] = {
            {CKA_LABEL, label.data(), label.size()},
            {CKA_VALUE, value.data(), value.size()},
        };
        // A value that does not fit the buffer fails the call: that handle is skipped.
        if (call(fn->C_GetAttributeValue, session_, handle, attributes, 2) != CKR_OK)
            continue;
        if (attributes[0].ulValueLen > label.size() || attributes[1].ulValueLen > value.size())
            continue;  // a module that claims more than it could have written
        const std::string text(reinterpret_cast<const char*>(label.data()), attributes[0].ulValueLen);
        tokenDebug("Label: " + text);
        if (text.find(wanted) == std::string::npos)
            continue;
        tokenDebug("PKCS11 Key Found");
        std::vector<std::uint8_t> der(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(attributes[1].ulValueLen));
        slCertificate certificate;
        if (!certificate.fromDer(der))
            return fail(TokenFailure::NotFound);
        certificateValue_ = std::move(der);
        return true;
    }
    tokenDebug("Key not found !!!");
    return fail(TokenFailure::NotFound);
}

std::vector<std::vector<std::uint8_t>> acPKCS11::certificatesOnCard() {
    std::vector<std::vector<std::uint8_t>> found;
    if (session_ == 0 || !module_) return found;
    const Pkcs11Calls fn = module_->calls();
    if (!fn) return found;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass}};
    const SearchResult search = findObjects(fn.get(), session_, templ, 1, kCertificateSearchTexts);
    std::vector<CK_BYTE> value(kCertificateBuffer);
    for (CK_OBJECT_HANDLE handle : search.handles) {
        CK_ATTRIBUTE attribute = {CKA_VALUE, value.data(), value.size()};
        if (call(fn->C_GetAttributeValue, session_, handle, &attribute, 1) != CKR_OK) continue;
        if (attribute.ulValueLen > value.size()) continue;  // a module that claims more than it wrote
        found.emplace_back(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(attribute.ulValueLen));
    }
    return found;
}

bool acPKCS11::hashString(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                          bool wrapInDigestInfo) {
    tokenDebug("acPKCS11::hashString");
    if (data == nullptr && size != 0)
        return false;
    const std::optional<Sha256Digest> digest = sha256(std::span<const std::uint8_t>(data, data ? size : 0));
    if (!digest) return false;
    if (wrapInDigestInfo)
        out.insert(out.end(), kSha256DigestInfoPrefix.begin(), kSha256DigestInfoPrefix.end());
    out.insert(out.end(), digest->begin(), digest->end());
    return true;
}

// The card wants a login before its private keys become visible. A reader
// with its own PIN pad (protected authentication path) asks by itself;
// otherwise the installed PinPrompt asks. One attempt only: a wrong PIN fails
// the signature instead of counting the card down.
bool acPKCS11::login(const Pkcs11Calls& fn, unsigned long userType) {
    const CK_SLOT_ID slotId = sessionSlotId_;
    pinStateAfterRefusal_ = PinState::Normal;
    CK_TOKEN_INFO tokenInfo{};
    CK_RV rv = call(fn->C_GetTokenInfo, slotId, &tokenInfo);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_GetTokenInfo ERROR", rv));
        return fail(TokenFailure::ModuleError, rv);
    }
    PinRequest request;
    request.tokenLabel = trimmedLabel(tokenInfo);
    request.purpose = userType == CKU_CONTEXT_SPECIFIC ? PinPurpose::SignatureKey : PinPurpose::Login;
    request.state = pinStateOf(tokenInfo.flags);
    request.notice = pinStateNotice(request.state);
    if (request.state == PinState::Locked) {
        pinStateAfterRefusal_ = PinState::Locked;
        tokenError("PKCS11 PIN gesperrt");
        if (pinPrompt_)
            pinPrompt_->pinLocked(request);
        return fail(TokenFailure::PinLocked);
    }

    tokenDebug("PKCS11 Proc_C_Login");
    if (tokenInfo.flags & CKF_PROTECTED_AUTHENTICATION_PATH) {
        tokenDebug("PKCS11 Anzeige: Bitte PIN am Kartenleser eingeben");
        if (pinPrompt_) pinPrompt_->pinPadWaiting(request);
        rv = call(fn->C_Login, session_, userType, nullptr, CK_ULONG{0});
        if (pinPrompt_) pinPrompt_->pinPadDone();
    } else {
        if (!pinPrompt_) {
            tokenError("PKCS11 keine PIN-Abfrage eingerichtet");
            return fail(TokenFailure::NoPinPrompt);
        }
        std::optional<SecurePin> pin = pinPrompt_->askPin(request);
        if (!pin) {
            tokenError("PKCS11 PIN-Eingabe abgebrochen");
            return fail(TokenFailure::PinCancelled);
        }
        // C_Login takes a non-const pointer but only reads the PIN.
        rv = call(fn->C_Login, session_, userType, const_cast<CK_UTF8CHAR*>(pin->data()),
                  static_cast<CK_ULONG>(pin->size()));
    }  // the PIN is wiped here
    if (rv == CKR_USER_ALREADY_LOGGED_IN && userType == CKU_USER)
        rv = CKR_OK;
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_Login ERROR", rv));
        // The flags after the refusal tell the person how many tries remain.
        CK_TOKEN_INFO after{};
        if ((rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED) && call(fn->C_GetTokenInfo, slotId, &after) == CKR_OK)
            pinStateAfterRefusal_ = pinStateOf(after.flags);
        return fail(failureOf(rv), rv);
    }
    if (userType == CKU_USER) loggedIn_ = true;
    return true;
}

bool acPKCS11::ensureLoggedIn(const Pkcs11Calls& fn) {
    const CK_SLOT_ID slotId = sessionSlotId_;
    CK_TOKEN_INFO tokenInfo{};
    const CK_RV rv = call(fn->C_GetTokenInfo, slotId, &tokenInfo);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_GetTokenInfo ERROR", rv));
        return fail(TokenFailure::ModuleError, rv);
    }
    if (!(tokenInfo.flags & CKF_LOGIN_REQUIRED))
        return true;
    CK_SESSION_INFO sessionInfo{};
    if (call(fn->C_GetSessionInfo, session_, &sessionInfo) == CKR_OK &&
        (sessionInfo.state == CKS_RO_USER_FUNCTIONS || sessionInfo.state == CKS_RW_USER_FUNCTIONS))
        return true;
    return login(fn, CKU_USER);
}

bool acPKCS11::signString(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                          std::size_t& length, int& keyType, bool useSignatureKey) {
    lastFailure_ = TokenFailure::None;
    tokenDebug("acPKCS11::signString with HashAlgorithm");
    if (session_ == 0 || !module_) {
        tokenError("PKCS11 Session nicht offen");
        return fail(TokenFailure::NoSession);
    }
    if (inputSize == 0) {
        tokenError("PKCS11 insize == 0");
        return fail(TokenFailure::BadRequest);
    }
    if (input == nullptr) {
        tokenError("PKCS11 input == NULL");
        return fail(TokenFailure::BadRequest);
    }
    if (output == nullptr) {
        tokenError("PKCS11 output == NULL");
        return fail(TokenFailure::BadRequest);
    }
    // The card stays ours from the login to the signature, the PIN entry
    // included: no other thread's operation may come in between.
    const Pkcs11Calls fn = module_->calls();
    if (!fn) return fail(TokenFailure::ModuleError);
    const std::string_view wanted = useSignatureKey ? kSignatureKeyLabel : kSecondKeyLabel;

    // Private keys are invisible to the search until the session is logged in.
    if (!ensureLoggedIn(fn))
        return false;

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &keyClass, sizeof keyClass}};
    const SearchResult search = findObjects(fn.get(), session_, templ, 1, kKeySearchTexts);
    if (search.rv != CKR_OK)
        return fail(TokenFailure::ModuleError, search.rv);

    std::optional<CK_OBJECT_HANDLE> key;
    CK_KEY_TYPE foundType = 0;
    for (CK_OBJECT_HANDLE handle : search.handles) {
        std::array<CK_BYTE, kLabelBuffer> label{};
        CK_KEY_TYPE type = 0;
        CK_ATTRIBUTE attributes[] = {
            {CKA_LABEL, label.data(), label.size()},
            {CKA_KEY_TYPE, &type, sizeof type},
        };
        if (call(fn->C_GetAttributeValue, session_, handle, attributes, 2) != CKR_OK)
            continue;
        const std::size_t labelSize = attributes[0].ulValueLen;
        // Prefix match: "SK.CH.SIG" also finds a key labelled "SK.CH.SIG.1".
        if (labelSize <= label.size() && labelSize >= wanted.size() &&
            std::memcmp(label.data(), wanted.data(), wanted.size()) == 0) {
            key = handle;
            foundType = type;
            break;
        }
    }
    if (!key) {
        tokenDebug("PKCS11 Key NOT Found");
        return fail(TokenFailure::NotFound);
    }
    tokenDebug("PKCS11 Key Found");

    // ECDSA signs the bare digest and returns r || s; RSA PKCS #1 v1.5 signs
    // the DigestInfo (RFC 8017, 9.2).
    CK_MECHANISM mechanism{};
    std::vector<std::uint8_t> toSign;
    bool hashed = false;
    if (foundType == CKK_RSA) {
        keyType = kKeyTypeRsa;
        mechanism.mechanism = CKM_RSA_PKCS;
        hashed = hashString(input, inputSize, toSign, true);
    } else if (foundType == CKK_EC) {
        keyType = kKeyTypeEc;
        mechanism.mechanism = CKM_ECDSA;
        hashed = hashString(input, inputSize, toSign, false);
    } else {
        tokenError("PKCS11 Unbekannter Signaturalgorihtmus");
        return fail(TokenFailure::ModuleError);
    }
    if (!hashed) {
        tokenError("PKCS11 ERROR hashing data");
        return fail(TokenFailure::ModuleError);
    }
    if (toSign.size() > kMaxDataToSign) {
        tokenError("PKCS11 buffer size error");
        return fail(TokenFailure::BadRequest);
    }

    CK_RV rv = call(fn->C_SignInit, session_, &mechanism, *key);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_SignInit ERROR", rv));
        return fail(failureOf(rv), rv);
    }

    // Keys for qualified signatures want the PIN for every signature: a
    // context-specific login between C_SignInit and C_Sign.
    CK_BBOOL alwaysAuthenticate = CK_FALSE;
    CK_ATTRIBUTE always[] = {{CKA_ALWAYS_AUTHENTICATE, &alwaysAuthenticate, sizeof alwaysAuthenticate}};
    if (call(fn->C_GetAttributeValue, session_, *key, always, 1) == CKR_OK && alwaysAuthenticate == CK_TRUE) {
        if (!login(fn, CKU_CONTEXT_SPECIFIC))
            return false;  // the session still holds the started operation; closing it ends it
    }

    tokenDebug("PKCS11 Anzeige: Bitte PIN eingeben");
    CK_ULONG signatureLength = static_cast<CK_ULONG>(length);
    rv = call(fn->C_Sign, session_, toSign.data(), static_cast<CK_ULONG>(toSign.size()), output, &signatureLength);
    if (rv != CKR_OK) {
        tokenError(withReturnValue("PKCS11 Proc_C_Sign ERROR", rv));
        return fail(failureOf(rv), rv);
    }
    if (signatureLength > length) {
        tokenError("PKCS11 buffer size error");  // the module wrote past what it was given
        return fail(TokenFailure::ModuleError);
    }
    length = signatureLength;
    return true;
}

}  // namespace Norvik
