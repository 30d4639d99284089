// How the reader puts the members of an object into byte order of their keys as the object
// closes: small objects by insertion, larger ones by a radix sort of copies of their keys'
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/stack.h"
#include "json/storage.h"

namespace json {

// Objects of this many members are sorted by copies of their keys' bytes.
inline constexpr std::size_t kSortByCopyFrom = 64;

// A member as its two words.
struct WordPair {
  std::uint64_t key, value;
};

// Sorts fewer than kSortByCopyFrom members, whose keys are distinct, by insertion.
void sortByInsertion(WordPair* pairs, std::size_t count);

// Makes in `out` the `count` members of the open object whose words begin at base on the
// stack (key, value, key, ...), in ascending byte order of their distinct keys.
void placeSorted(Member* out, WordStack& words, std::size_t base, std::size_t count);

}  // namespace json
