/*
 * Holds the two hooks in atomics and forwards texts to them; send copies the text into a
 * std::string only when a hook is installed, to hand over a zero-terminated text.
 */
#include "token/TokenDiagnostics.h"

#include <atomic>
#include <charconv>

namespace Norvik {

namespace {
std::atomic<DiagnosticHook> debugHook{nullptr};
std::atomic<DiagnosticHook> errorHook{nullptr};

void send(DiagnosticHook hook, std::string_view text) {
    if (hook == nullptr)
        return;
    const std::string terminated(text);  // the hook expects a zero-terminated text
    hook(terminated.c_str());
}
}  // namespace

void setTokenDebugHook(DiagnosticHook hook) { debugHook = hook; }
void setTokenErrorHook(DiagnosticHook hook) { errorHook = hook; }
DiagnosticHook tokenDebugHook() { return debugHook; }
DiagnosticHook tokenErrorHook() { return errorHook; }

void tokenDebug(std::string_view text) { send(debugHook, text); }
void tokenError(std::string_view text) { send(errorHook, text); }

std::string withReturnValue(std::string_view text, unsigned long value) {
    // Two hex digits per byte fit the largest value (16 for an 8-byte long) plus one spare;
    // to_chars writes no terminator, so result.ptr marks the end for append.
    char digits[2 * sizeof value + 1];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    std::string out(text);
    out += "0x";
    out.append(digits, result.ptr);
    return out;
}

}  // namespace Norvik
