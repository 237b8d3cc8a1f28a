#pragma once
// The token library's two optional diagnostic hooks (debug and error). Every
// diagnostic text of the PKCS#11 access and of the trusted certificate store
// goes to one of them; with no hook installed the text is dropped. The
// application installs neither, so these texts never reach its log; tests
// install hooks to see them. Process-wide; the hooks are set and read
// atomically, so the token layer may report from any thread while they are
// changed. A hook itself is called on the reporting thread.

#include <string>
#include <string_view>

namespace Norvik {

using DiagnosticHook = void (*)(const char* text);

void setTokenDebugHook(DiagnosticHook hook);
void setTokenErrorHook(DiagnosticHook hook);
DiagnosticHook tokenDebugHook();
DiagnosticHook tokenErrorHook();

// Sends one zero-terminated text to the hook, if one is installed.
void tokenDebug(std::string_view text);
void tokenError(std::string_view text);

// A text with a PKCS#11 return value appended directly, without a blank, as
// "0x" and lower-case hexadecimal: ("PKCS11 Proc_C_Sign ERROR", 0x50) gives
// "PKCS11 Proc_C_Sign ERROR0x50".
std::string withReturnValue(std::string_view text, unsigned long value);

}  // namespace Norvik
