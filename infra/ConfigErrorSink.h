#pragma once
// The process-wide receiver of the configuration store's error texts. The
// program installs none, so store failures show only as false results;
// tests and diagnostics install one.

#include <functional>
#include <string>

namespace Norvik {

using ConfigErrorSink = std::function<void(const std::string&)>;

// Replaces the sink; an empty function removes it.
void setConfigErrorSink(ConfigErrorSink sink);

// Hands the text to the sink, if one is installed.
void reportConfigError(const std::string& text);

// "<message> <code>", the code written as ERROR_SUCCESS for 0,
// ERROR_ACCESS_DENIED for EACCES and EPERM, and in decimal otherwise.
void reportConfigError(const std::string& message, int systemError);

}  // namespace Norvik
