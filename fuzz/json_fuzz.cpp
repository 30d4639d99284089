// Arbitrary bytes never crash the reader, and what it accepts writes out stably:
// parse -> write -> parse -> write gives the same text twice, of the size measured first.
// Reading a view of the text and taking it give the same. The seeds in fuzz/corpus are JSON
// documents, which cannot hold a comment: settings-like values, the status-line entry, edge
// cases (nesting, a lone surrogate, a number out of range), a long string, keys given
// again, and two keys in turn with nested values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto first = json::parse(in);
  // Taking the text and decoding over it gives the same, error or value.
  auto taken = json::parse(std::string(in));
  if (first.has_value() != taken.has_value()) std::abort();
  if (!first) {
    if (first.error().message != taken.error().message) std::abort();
    return 0;
  }
  const std::string once = json::write(*first);
  if (json::write(*taken) != once) std::abort();
  // The writer sizes its text before it writes it; the two must agree.
  if (once.size() != json::writtenSize(*first)) std::abort();
  // Given too little room, it writes the same in a second pass.
  std::string retried;
  json::write(*first, once.size() / 2, retried);
  if (retried != once) std::abort();
  auto second = json::parse(once);
  if (!second) std::abort();
  if (json::write(*second) != once) std::abort();
  return 0;
}
