// Arbitrary bytes never crash the reader, and what it accepts writes out stably:
// parse -> write -> parse -> write gives the same text twice, of the size measured first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto first = json::parse(in);
  if (!first) return 0;
  const std::string once = json::write(*first);
  // The writer sizes its text before it writes it; the two must agree.
  if (once.size() != json::writtenSize(*first)) std::abort();
  auto second = json::parse(once);
  if (!second) std::abort();
  if (json::write(*second) != once) std::abort();
  return 0;
}
