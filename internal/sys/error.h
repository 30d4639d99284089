// Turning system error codes into error values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sys {

// The system's text for code, in US English when there is one, else in the default
// language, with its final period and without the line break.
std::string systemMessage(std::uint32_t code);

// "op path: message", carrying code.
base::Error osError(std::string_view op, std::string_view path, std::uint32_t code);

// osError with GetLastError(); call it right after the failed call.
base::Error lastError(std::string_view op, std::string_view path);

// File-not-found, path-not-found and bad-network-path: the failures that mean "absent".
bool isNotFound(const base::Error& e);

}  // namespace sys
