// How JSON values lie in memory: the 64-bit word and its tags, the blocks of arrays and
// objects, the strings apart from their word, and the pages of a parsed document. Shared by
// the value, the reader and the writer only.
//
// A value is one 64-bit word. It is the double itself unless its top 16 bits are one of
// the tags below, which are NaN patterns: Value(double) turns every NaN into the plain
// quiet NaN first, so no number is ever taken for a tag. The payload is the low 48 bits,
// which hold any user-space pointer of x86-64 and AArch64 (allocate() checks it).
//
//   0x7FF9 + n  a string of n <= 6 bytes, held in the word's low bytes
//   0xFFF9      null (payload 0), false (1), true (2)
//   0xFFFA      a string of its own: HeapString*
//   0xFFFB      a string in a page of a parsed document: a pointer to its record (a 16-bit
//               length, then the bytes)
//   0xFFFC      an array: Block*, or 0 when empty
//   0xFFFD      an object: Block*, or 0 when empty
//   0xFFFE      a long string left in the text its document was read from, which the
//               document then owns: a pointer to its ViewString in a page
//
// A block is a Block header, then `count` items: Value for arrays, Member for objects (in
// ascending byte order of keys). An array or object whose block lies in a page of its
// document has the payload's lowest bit set; every other block is an allocation of its own.
// The next bit is set too when nothing in the block, however deep, has memory to free.
//
// The reader puts the short strings and small blocks of a document into pages of 64 KB,
// which the top-level block owns: they are freed with it, after everything in them. So is
// the text the document was read from, when the reader was given it and left strings in it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "json/json.h"

namespace json {

static_assert(std::endian::native == std::endian::little, "short strings use the low bytes");
static_assert(sizeof(void*) == 8 && sizeof(Value) == 8 && sizeof(Member) == 16);

struct Block {
  std::uint32_t count;
  // With kOwnsPages set, the block is preceded by the head of its page list.
  std::uint32_t capacity;
};

struct HeapString {
  std::size_t size;  // the bytes follow
  // The length the writer gives the string quoted, when the reader found it; else 0.
  std::size_t quoted;
};

struct ViewString {
  const char* data;
  std::size_t size;
  std::size_t quoted;  // as in HeapString
};

// How much longer than itself the writer makes each ASCII character when quoting it:
// 1 for \" \\ \b \f \n \r \t, 5 for \u00XX (other control characters, < > &).
inline constexpr auto kQuotedGrowth = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 5;
  for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) t[static_cast<unsigned char>(c)] = 1;
  for (char c : {'<', '>', '&'}) t[static_cast<unsigned char>(c)] = 5;
  return t;
}();

// A page of a parsed document; the bytes follow.
struct Page {
  Page* next;
};

// What the top-level block of a parsed document owns, just before it.
struct Owned {
  Page* pages;
  std::string* source;  // the text read, when strings were left in it; else null
};

class Arena;

struct Storage {
  static constexpr std::uint64_t kPayload = (1ull << 48) - 1;
  static constexpr std::uint64_t kInline = 0x7FF9;
  static constexpr std::size_t kMaxInline = 6;
  static constexpr std::uint64_t kLiteral = 0xFFF9;
  static constexpr std::uint64_t kHeapString = 0xFFFA;
  static constexpr std::uint64_t kRecordString = 0xFFFB;
  static constexpr std::uint64_t kArray = 0xFFFC;
  static constexpr std::uint64_t kObject = 0xFFFD;
  static constexpr std::uint64_t kViewString = 0xFFFE;
  static constexpr std::uint64_t kInPage = 1;  // payload bits of an array or object
  static constexpr std::uint64_t kNothingToFree = 2;
  static constexpr std::uint32_t kOwnsPages = 0x80000000u;
  static constexpr std::uint32_t kMaxCount = 0x7FFFFFFFu;
  static constexpr std::size_t kPageSize = 64 * 1024;
  // Longer strings, and larger blocks, get an allocation of their own.
  static constexpr std::size_t kMaxRecord = 1024;
  static constexpr std::size_t kMaxPagedBlock = 1024;
  static constexpr std::size_t kRecordHeader = 2;

  static constexpr std::uint64_t tag(std::uint64_t bits) { return bits >> 48; }
  static constexpr bool isTagged(std::uint64_t bits) {
    const std::uint64_t t = tag(bits);
    return (t & 0x7FF8) == 0x7FF8 && (t & 7) != 0;
  }
  static constexpr std::uint64_t make(std::uint64_t tag, std::uint64_t payload) {
    return tag << 48 | payload;
  }
  static constexpr std::uint64_t kNull = Value::kNullBits;
  static std::uint64_t makePointer(std::uint64_t tag, const void* p) {
    return make(tag, reinterpret_cast<std::uintptr_t>(p));
  }
  template <class T>
  static T* pointer(std::uint64_t bits) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(bits & kPayload));
  }
  static Block* block(std::uint64_t bits) {
    return pointer<Block>(bits & ~(kInPage | kNothingToFree));
  }
  static bool isInline(std::uint64_t bits) {
    const std::uint64_t t = tag(bits);
    return t >= kInline && t <= kInline + kMaxInline;
  }
  static bool isContainer(std::uint64_t bits) {
    const std::uint64_t t = tag(bits);
    return t == kArray || t == kObject;
  }
  // A string of its own, or a container that is not empty and may hold memory to free.
  static bool needsFreeing(std::uint64_t bits) {
    const std::uint64_t t = tag(bits);
    return t == kHeapString || ((t == kArray || t == kObject) && (bits & kPayload) != 0 &&
                                (bits & kNothingToFree) == 0);
  }
  static std::uint64_t& bits(Value& v) { return v.bits_; }
  static const std::uint64_t& word(const Value& v) { return v.bits_; }
  static Value fromBits(std::uint64_t b) {
    Value v;
    v.bits_ = b;
    return v;
  }
  static Value& value(Member& m) { return m.value_; }
  static Member* construct(void* at, Value k, Value v) {
    return new (at) Member(std::move(k), std::move(v));
  }

  // The bytes of a string word; an inline string's bytes are those of `word` itself.
  static std::string_view stringOf(const std::uint64_t& word) {
    const std::uint64_t t = tag(word);
    if (t >= kInline && t <= kInline + kMaxInline) {
      return {reinterpret_cast<const char*>(&word), static_cast<std::size_t>(t - kInline)};
    }
    if (t == kRecordString) return recordOf(pointer<const char>(word));
    if (t == kViewString) {
      const auto* v = pointer<const ViewString>(word);
      return {v->data, v->size};
    }
    const auto* h = pointer<const HeapString>(word);
    return {reinterpret_cast<const char*>(h + 1), h->size};
  }
  // The quoted length the reader found for a string word, or 0.
  static std::size_t knownQuoted(std::uint64_t word) {
    if (tag(word) == kHeapString) return pointer<const HeapString>(word)->quoted;
    if (tag(word) == kViewString) return pointer<const ViewString>(word)->quoted;
    return 0;
  }
  static std::string_view recordOf(const char* rec) {
    std::uint16_t n;
    std::memcpy(&n, rec, sizeof n);
    return {rec + kRecordHeader, n};
  }
  static std::uint64_t inlineString(std::string_view s) {
    // Byte by byte: a copy of a variable length into the word would then be read back
    // whole, which stalls.
    std::uint64_t w = make(kInline + s.size(), 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
      w |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    }
    return w;
  }
  static std::string_view keyOf(const Member& m) { return stringOf(m.key_.bits_); }
  static const std::uint64_t& keyWord(const Member& m) { return m.key_.bits_; }
  // Byte order of the keys of two members.
  static bool keyLess(const std::uint64_t& x, const std::uint64_t& y) {
    if (isInline(x) && isInline(y)) {
      // Swapped, the first byte is the highest and the tag, which grows with the length,
      // the lowest: integer order is then byte order.
      return std::byteswap(x) < std::byteswap(y);
    }
    return stringOf(x) < stringOf(y);
  }
  struct KeyLess {
    bool operator()(const Member& a, const Member& b) const {
      return keyLess(a.key_.bits_, b.key_.bits_);
    }
  };

  // operator new, refusing the rare address that does not fit the payload.
  static void* allocate(std::size_t n);
  static void release(void* p) noexcept { ::operator delete(p); }
  // Frees a list of pages.
  static void releasePages(Page* page) noexcept {
    while (page) {
      Page* next = page->next;
      release(page);
      page = next;
    }
  }

  // A block of its own for up to capacity items, with room for an Owned (empty) when it
  // is to own pages.
  static Block* allocateBlock(std::size_t itemBytes, std::size_t capacity, bool ownsPages = false);
  static Owned* owned(Block* b) {
    return reinterpret_cast<Owned*>(reinterpret_cast<char*>(b) - sizeof(Owned));
  }
  // Frees a block of its own, and the pages it owns.
  static void releaseBlock(Block* b) noexcept;
  static Value* items(Block* b) { return reinterpret_cast<Value*>(b + 1); }
  static Member* members(Block* b) { return reinterpret_cast<Member*>(b + 1); }
  // A string of its own, or inline when short.
  static std::uint64_t ownedString(std::string_view s);
  // Frees what a word owns: a string of its own, or a container and everything in it,
  // without recursion and without allocating. Given the arena of the document being read,
  // it also gives back to it the blocks that lie in its pages.
  static void destroy(std::uint64_t bits, Arena* pages = nullptr) noexcept;
};

}  // namespace json
