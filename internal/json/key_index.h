// How the reader finds a key given again in the object it is reading: by scanning the keys
// read so far while the object is small, by a hash index of them once it has grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/stack.h"
#include "json/storage.h"

namespace json {

inline constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);

// The keys of an open object are its words at base, base + 2, ... on the stack; member m's
// key is the word at base + 2m.
class KeyIndex {
 public:
  // Objects of fewer members are scanned.
  static constexpr std::size_t kFrom = 16;

  // The hash that find and add take for a key of an object of `members` members so far:
  // only indexed objects need one.
  static std::uint64_t hashFor(std::size_t members, std::string_view key) {
    return members >= kFrom ? hash(key) : 0;
  }

  // The member with this key among the first `members`, or kNoMember.
  std::size_t find(WordStack& words, std::size_t base, std::size_t members, std::string_view key,
                   std::uint64_t hash) {
    if (members >= kFrom) return findIndexed(words, base, members, key, hash);
    if (key.size() <= Storage::kMaxInline) {
      // Short keys are equal exactly when their words are.
      const std::uint64_t word = Storage::inlineString(key);
      for (std::size_t i = 0; i < members; ++i) {
        if (words[base + 2 * i] == word) return i;
      }
      return kNoMember;
    }
    for (std::size_t i = 0; i < members; ++i) {
      const std::uint64_t& w = words[base + 2 * i];
      if (!Storage::isInline(w) && Storage::stringOf(w) == key) return i;
    }
    return kNoMember;
  }

  // Takes in `member`, just added, whose key has this hash.
  void add(WordStack& words, std::size_t base, std::size_t member, std::uint64_t hash) {
    if (!table_.empty()) insert(words, base, member, hash);
  }

  // Frees the index, as its object closes.
  void clear() { std::vector<std::uint32_t>().swap(table_); }

 private:
  static std::uint64_t hash(std::string_view key);
  std::size_t findIndexed(WordStack& words, std::size_t base, std::size_t members,
                          std::string_view key, std::uint64_t hash);
  void insert(WordStack& words, std::size_t base, std::size_t member, std::uint64_t hash);
  void rebuild(WordStack& words, std::size_t base, std::size_t members);

  // Built once the object has kFrom members: by key hash, member number + 1, and while
  // below 2^24 members the top byte of the hash above it, so most probes need not read a
  // key.
  std::vector<std::uint32_t> table_;
  bool tagged_ = true;
};

}  // namespace json
