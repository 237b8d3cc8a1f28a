/*
 * Holds one process-wide error callback in a function-local static; reports made while it is empty
 * are dropped.
 */
#include "infra/ConfigErrorSink.h"

#include <cerrno>

namespace Norvik {

namespace {
ConfigErrorSink& installedSink() {
    static ConfigErrorSink sink;
    return sink;
}

// Maps an errno value to a registry-style error name, or to its decimal text.
std::string errorName(int code) {
    if (code == 0) return "ERROR_SUCCESS";
    if (code == EACCES || code == EPERM) return "ERROR_ACCESS_DENIED";
    return std::to_string(code);
}
}  // namespace

void setConfigErrorSink(ConfigErrorSink sink) { installedSink() = std::move(sink); }

void reportConfigError(const std::string& text) {
    if (installedSink()) installedSink()(text);
}

void reportConfigError(const std::string& message, int systemError) {
    reportConfigError(message + " " + errorName(systemError));
}

}  // namespace Norvik
