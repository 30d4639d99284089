// The error value every operation reports: the text the user sees and the system error
// code the program decides on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/expected.h"

namespace base {

struct Error {
  // One line: "open C:\x: The system cannot find the file specified." and the like.
  std::string text;
  // The system error code, 0 when the failure did not come from the system.
  std::uint32_t code = 0;
  // The error this one wraps, kept reachable for callers that classify it.
  std::shared_ptr<const Error> cause;
};

template <class T>
using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

inline Unexpected<Error> fail(std::string text, std::uint32_t code = 0) {
  return {Error{std::move(text), code, nullptr}};
}

// prefix + the cause's text; the cause and its code stay reachable.
inline Error wrap(std::string prefix, Error cause) {
  Error e{std::move(prefix) + cause.text, cause.code, nullptr};
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace base
