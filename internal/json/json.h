// The JSON codec of the settings file: a strict reader and an indented writer with keys
// in byte order. Deep nesting is handled without recursion, so 10000 levels fit on the
// main thread's stack.
#pragma once

#include <cstddef>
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

class Value {
 public:
  using Member = std::pair<std::string, Value>;

  Value() = default;
  explicit Value(bool b) : kind_(Kind::Bool), bool_(b) {}
  explicit Value(double n) : kind_(Kind::Number), number_(n) {}
  explicit Value(std::string s) : kind_(Kind::String), string_(std::move(s)) {}
  explicit Value(const char* s) : Value(std::string(s)) {}
  static Value array(std::vector<Value> elements = {});
  static Value object(std::vector<Member> members = {});

  // Copies could recurse as deep as the data; values are only moved.
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&&) noexcept = default;
  Value& operator=(Value&&) noexcept;
  ~Value();

  Kind kind() const { return kind_; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  const std::string& string() const { return string_; }
  const std::vector<Value>& elements() const { return array_; }
  // Members in ascending byte order of their keys, each key once.
  const std::vector<Member>& members() const { return object_; }

  // Object access; find returns nullptr for a missing key.
  const Value* find(std::string_view key) const;
  void set(std::string key, Value v);
  bool erase(std::string_view key);

 private:
  friend class Parser;
  // Moves the elements or member values into `into`, leaving this value without children.
  void releaseChildren(std::vector<Value>& into);
  // Destroys all descendants without recursion.
  void clearChildren();
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Value> array_;
  std::vector<Member> object_;
};

struct ParseError {
  std::string message;
};

// One JSON value with optional white space around it.
base::Expected<Value, ParseError> parse(std::string_view input);

// Like parse, but the value must be an object or null; another kind is refused with a
// message that names it.
base::Expected<Value, ParseError> parseObject(std::string_view input);

// Two-space indentation, no trailing line feed.
std::string write(const Value& v);

// A quoted string with the writer's escapes.
void appendQuoted(std::string& out, std::string_view s);

}  // namespace json
