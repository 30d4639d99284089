// The hash index of the keys of a large object being read: open addressing with linear
// probing, grown by rebuilding it at three quarters full.
#include "json/key_index.h"

#include <cstring>
#include <new>

namespace json {

std::uint64_t KeyIndex::hash(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

std::size_t KeyIndex::findIndexed(WordStack& words, std::size_t base, std::size_t members,
                                  std::string_view key, std::uint64_t hash) {
  if (table_.empty()) rebuild(words, base, members);
  const std::size_t mask = table_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 56);
  for (std::size_t i = hash & mask; table_[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t e = table_[i];
    if (tagged_ && e >> 24 != tag) continue;
    const std::size_t m = (tagged_ ? e & 0xFFFFFF : e) - 1;
    if (Storage::stringOf(words[base + 2 * m]) == key) return m;
  }
  return kNoMember;
}

void KeyIndex::rebuild(WordStack& words, std::size_t base, std::size_t members) {
  std::size_t size = 64;
  while (size * 3 < (members + 1) * 4) size *= 2;
  table_.assign(size, 0);
  tagged_ = members < 0xFFFFFF;
  for (std::size_t m = 0; m < members; ++m) {
    insert(words, base, m, hash(Storage::stringOf(words[base + 2 * m])));
  }
}

void KeyIndex::insert(WordStack& words, std::size_t base, std::size_t member, std::uint64_t hash) {
  if (member >= 0xFFFFFFFFu) throw std::bad_alloc();
  if ((member + 1) * 4 > table_.size() * 3 || (tagged_ && member >= 0xFFFFFF)) {
    rebuild(words, base, member + 1);
    return;
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t i = hash & mask;
  while (table_[i] != 0) i = (i + 1) & mask;
  const auto entry = static_cast<std::uint32_t>(member + 1);
  table_[i] = tagged_ ? entry | static_cast<std::uint32_t>(hash >> 56) << 24 : entry;
}

}  // namespace json
