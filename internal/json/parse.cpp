#include <optional>

#include "json/json.h"
#include "text/quote.h"
#include "text/utf.h"

namespace json {

// Reads one value without recursion: open arrays and objects wait on an explicit stack.
class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  base::Expected<Value, ParseError> run();

 private:
  struct Frame {
    Value container;
    std::vector<Value::Member> members;  // an object's members, sorted when it closes
    std::string key;                     // the key whose value is being read
  };

  base::Unexpected<ParseError> eof() { return {ParseError{"unexpected end of JSON input"}}; }
  base::Unexpected<ParseError> invalid(std::string_view context);

  void skipSpace();
  bool atEnd() const { return pos_ >= in_.size(); }
  char peek() const { return in_[pos_]; }

  // Reads a scalar, or opens a container (pushing a frame); sets `value` when a
  // complete value was read.
  base::Expected<void, ParseError> beginValue(std::optional<Value>& value);
  base::Expected<std::string, ParseError> readString();
  base::Expected<Value, ParseError> readNumber();
  base::Expected<void, ParseError> readLiteral(std::string_view word);
  // After '{' or ',' in an object: the key and its colon.
  base::Expected<void, ParseError> readKey(Frame& frame);
  base::Expected<void, ParseError> push(Frame frame);

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  // A number out of range is reported only when the whole input is valid JSON.
  std::optional<ParseError> rangeError_;
};

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character as the messages show it: 'x', '\n', '\'' or the Latin-1 reading of a byte.
std::string quoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string one;
  text::appendUtf8(one, static_cast<unsigned char>(c));
  std::string q = text::quote(one);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

}  // namespace

base::Unexpected<ParseError> Parser::invalid(std::string_view context) {
  return {ParseError{"invalid character " + quoteChar(in_[pos_]) + " " + std::string(context)}};
}

void Parser::skipSpace() {
  while (pos_ < in_.size()) {
    char c = in_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

base::Expected<void, ParseError> Parser::push(Frame frame) {
  stack_.push_back(std::move(frame));
  if (stack_.size() > kMaxDepth) return invalid("exceeded max depth");
  ++pos_;
  return {};
}

base::Expected<std::string, ParseError> Parser::readString() {
  ++pos_;  // the opening quote
  std::string out;
  while (true) {
    if (atEnd()) return eof();
    const char c = peek();
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) return invalid("in string literal");
    if (c != '\\') {
      // A run of plain ASCII is taken over in one piece.
      std::size_t end = pos_;
      while (end < in_.size()) {
        const auto b = static_cast<unsigned char>(in_[end]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++end;
      }
      if (end > pos_) {
        out.append(in_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      std::size_t len = 0;
      const char32_t cp = text::decodeUtf8(in_.substr(pos_), len);
      text::appendUtf8(out, cp);  // an invalid byte becomes U+FFFD
      pos_ += len;
      continue;
    }
    ++pos_;
    if (atEnd()) return eof();
    switch (peek()) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](std::size_t at, char32_t& v) -> base::Expected<void, ParseError> {
          v = 0;
          for (std::size_t i = 0; i < 4; ++i) {
            pos_ = at + i;
            if (atEnd()) return eof();
            int h = hexValue(peek());
            if (h < 0) return invalid("in \\u hexadecimal character escape");
            v = (v << 4) | static_cast<char32_t>(h);
          }
          pos_ = at + 4;
          return {};
        };
        char32_t cp = 0;
        if (auto r = hex4(pos_ + 1, cp); !r) return base::unexpected(r.error());
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // A high surrogate followed by an escaped low one makes a pair; anything else
          // is a lone surrogate, replaced, and what follows is read on its own.
          char32_t low = 0;
          if (cp <= 0xDBFF && pos_ + 6 <= in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
            const std::size_t save = pos_;
            bool ok = true;
            for (std::size_t i = 0; i < 4; ++i) {
              int h = hexValue(in_[save + 2 + i]);
              if (h < 0) {
                ok = false;
                break;
              }
              low = (low << 4) | static_cast<char32_t>(h);
            }
            if (ok && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              pos_ = save + 6;
            } else {
              cp = text::kReplacement;
            }
          } else {
            cp = text::kReplacement;
          }
        }
        text::appendUtf8(out, cp);
        continue;  // pos_ already stands after the escape
      }
      default:
        return invalid("in string escape code");
    }
    ++pos_;
  }
}

base::Expected<Value, ParseError> Parser::readNumber() {
  const std::size_t start = pos_;
  if (peek() == '-') {
    ++pos_;
    if (atEnd()) return eof();
    if (!isDigit(peek())) return invalid("in numeric literal");
  }
  if (peek() == '0') {
    ++pos_;
  } else {
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  if (!atEnd() && peek() == '.') {
    ++pos_;
    if (atEnd()) return eof();
    if (!isDigit(peek())) return invalid("after decimal point in numeric literal");
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
    if (atEnd()) return eof();
    if (!isDigit(peek())) return invalid("in exponent of numeric literal");
    while (!atEnd() && isDigit(peek())) ++pos_;
  }
  const std::string_view literal = in_.substr(start, pos_ - start);
  const LiteralValue n = numberValue(literal);
  if (n.outOfRange && !rangeError_) {
    rangeError_ = ParseError{"number " + std::string(literal) +
                             " is out of range of a 64-bit floating-point value"};
  }
  return Value(n.value);
}

base::Expected<void, ParseError> Parser::readLiteral(std::string_view word) {
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i, ++pos_) {
    if (atEnd()) return eof();
    if (peek() != word[i]) {
      return invalid("in literal " + std::string(word) + " (expecting " + quoteChar(word[i]) + ")");
    }
  }
  return {};
}

base::Expected<void, ParseError> Parser::readKey(Frame& frame) {
  skipSpace();
  if (atEnd()) return eof();
  if (peek() != '"') return invalid("looking for beginning of object key string");
  auto key = readString();
  if (!key) return base::unexpected(key.error());
  frame.key = std::move(*key);
  skipSpace();
  if (atEnd()) return eof();
  if (peek() != ':') return invalid("after object key");
  ++pos_;
  return {};
}

base::Expected<void, ParseError> Parser::beginValue(std::optional<Value>& value) {
  skipSpace();
  if (atEnd()) return eof();
  switch (peek()) {
    case '{': {
      Frame f;
      f.container = Value::object();
      if (auto r = push(std::move(f)); !r) return r;
      skipSpace();
      if (atEnd()) return eof();
      if (peek() == '}') {
        ++pos_;
        value = std::move(stack_.back().container);
        stack_.pop_back();
        return {};
      }
      return readKey(stack_.back());
    }
    case '[': {
      Frame f;
      f.container = Value::array();
      if (auto r = push(std::move(f)); !r) return r;
      skipSpace();
      if (atEnd()) return eof();
      if (peek() == ']') {
        ++pos_;
        value = std::move(stack_.back().container);
        stack_.pop_back();
      }
      return {};
    }
    case '"': {
      auto s = readString();
      if (!s) return base::unexpected(s.error());
      value = Value(std::move(*s));
      return {};
    }
    case 't':
    case 'f': {
      const bool b = peek() == 't';
      if (auto r = readLiteral(b ? "true" : "false"); !r) return r;
      value = Value(b);
      return {};
    }
    case 'n': {
      if (auto r = readLiteral("null"); !r) return r;
      value = Value();
      return {};
    }
    default:
      if (peek() == '-' || isDigit(peek())) {
        auto n = readNumber();
        if (!n) return base::unexpected(n.error());
        value = std::move(*n);
        return {};
      }
      return invalid("looking for beginning of value");
  }
}

base::Expected<Value, ParseError> Parser::run() {
  std::optional<Value> done;
  while (true) {
    std::optional<Value> value;
    if (auto r = beginValue(value); !r) return base::unexpected(r.error());
    // Hand completed values up through every container they close.
    while (value) {
      if (stack_.empty()) {
        done = std::move(value);
        break;
      }
      Frame& top = stack_.back();
      const bool isObject = top.container.kind() == Kind::Object;
      if (isObject) {
        top.members.emplace_back(std::move(top.key), std::move(*value));
      } else {
        top.container.array_.push_back(std::move(*value));
      }
      value.reset();
      skipSpace();
      if (atEnd()) return eof();
      const char c = peek();
      if (c == ',') {
        ++pos_;
        if (isObject) {
          if (auto r = readKey(top); !r) return base::unexpected(r.error());
        }
        break;  // the next element or member value
      }
      if (c == (isObject ? '}' : ']')) {
        ++pos_;
        Value closed = std::move(top.container);
        if (isObject) closed = Value::object(std::move(top.members));
        stack_.pop_back();
        value = std::move(closed);
        continue;
      }
      return invalid(isObject ? "after object key:value pair" : "after array element");
    }
    if (done) break;
  }
  skipSpace();
  if (!atEnd()) return invalid("after top-level value");
  if (rangeError_) return base::unexpected(*rangeError_);
  return std::move(*done);
}

base::Expected<Value, ParseError> parse(std::string_view input) { return Parser(input).run(); }

base::Expected<Value, ParseError> parseObject(std::string_view input) {
  auto v = parse(input);
  if (!v) return v;
  const char* kind = nullptr;
  switch (v->kind()) {
    case Kind::Object:
    case Kind::Null:
      return v;
    case Kind::Array:
      kind = "array";
      break;
    case Kind::String:
      kind = "string";
      break;
    case Kind::Number:
      kind = "number";
      break;
    case Kind::Bool:
      kind = "bool";
      break;
  }
  return base::unexpected(ParseError{"cannot unmarshal " + std::string(kind) + " into an object"});
}

}  // namespace json
