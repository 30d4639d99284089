// The JSON codec of the settings file: a strict reader and an indented writer with keys
// in byte order. Deep nesting is handled without recursion, so 10000 levels fit on the
// main thread's stack.
//
// A value is one 64-bit word (storage.h): a number, a literal, a short string, or a
// pointer. Each array or object keeps its items in one block of its own, together with
// the strings of its items that are not short enough for the word, so a document costs
// about as much memory as its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "json/number.h"

namespace json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// Arrays or objects nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 10000;

class Member;

class Value {
 public:
  Value() noexcept = default;
  explicit Value(bool b) noexcept;
  explicit Value(double n) noexcept;
  explicit Value(std::string_view s);
  explicit Value(const char* s) : Value(std::string_view(s)) {}
  static Value array(std::vector<Value> elements = {});
  // Later members win over earlier ones with the same key.
  static Value object(std::vector<std::pair<std::string, Value>> members = {});

  // Copies could recurse as deep as the data; values are only moved.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&& other) noexcept : bits_(other.bits_) { other.bits_ = kNullBits; }
  Value& operator=(Value&& other) noexcept {
    const std::uint64_t old = bits_;
    bits_ = other.bits_;
    other.bits_ = kNullBits;
    if (ownsMemory(old)) destroy(old);
    return *this;
  }
  // Destroys all descendants without recursion and without allocating.
  ~Value() {
    if (ownsMemory(bits_)) destroy(bits_);
  }

  Kind kind() const noexcept;
  bool boolean() const noexcept;
  double number() const noexcept;
  std::string_view string() const noexcept;
  std::span<const Value> elements() const noexcept;
  // Members in ascending byte order of their keys, each key once.
  std::span<const Member> members() const noexcept;

  // Object access; find returns nullptr for a missing key or a value that is no object.
  const Value* find(std::string_view key) const noexcept;
  // On a value that is no object, first makes it an empty one.
  void set(std::string_view key, Value v);
  bool erase(std::string_view key) noexcept;

 private:
  friend struct Storage;
  // Null, as the word's tag for literals with payload 0 (storage.h).
  static constexpr std::uint64_t kNullBits = 0xFFF9ull << 48;
  // A string of its own, or an array or object that is not empty.
  static constexpr bool ownsMemory(std::uint64_t bits) {
    const std::uint64_t tag = bits >> 48;
    return tag == 0xFFFA || ((tag == 0xFFFC || tag == 0xFFFD) && (bits << 16) != 0);
  }
  static void destroy(std::uint64_t bits) noexcept;
  std::uint64_t bits_ = kNullBits;
};

class Member {
 public:
  std::string_view key() const noexcept { return key_.string(); }
  const Value& value() const noexcept { return value_; }

 private:
  friend class Value;
  friend struct Storage;
  Member(Value k, Value v) noexcept : key_(std::move(k)), value_(std::move(v)) {}
  Value key_;  // always a string
  Value value_;
};

struct ParseError {
  std::string message;
};

// One JSON value with optional white space around it. Memory running out throws
// std::bad_alloc, as everywhere in the standard library.
base::Expected<Value, ParseError> parse(std::string_view input);

// Like parse, but the value must be an object or null; another kind is refused with a
// message that names it. Syntax errors win over that, and that over numbers out of range.
base::Expected<Value, ParseError> parseObject(std::string_view input);

// The same, taking the text: strings are decoded over it, and a document with long strings
// keeps it for them instead of copying them; the others free it as they return.
base::Expected<Value, ParseError> parse(std::string&& input);
base::Expected<Value, ParseError> parseObject(std::string&& input);
// A literal is read as a view, not turned into a string to be taken.
inline base::Expected<Value, ParseError> parse(const char* input) {
  return parse(std::string_view(input));
}
inline base::Expected<Value, ParseError> parseObject(const char* input) {
  return parseObject(std::string_view(input));
}

// Two-space indentation, no trailing line feed.
std::string write(const Value& v);

// The length of write(v), found without building it.
std::size_t writtenSize(const Value& v);

// Appends write(v) to out, given its length from writtenSize(v): a caller that measures
// the text first, to refuse one too long, need not have it measured again. A size that is
// off still gives the right text, only more slowly.
void write(const Value& v, std::size_t size, std::string& out);

// A quoted string with the writer's escapes.
void appendQuoted(std::string& out, std::string_view s);

}  // namespace json
