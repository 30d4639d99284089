#include <array>
#include <optional>
#include <stdexcept>

#include "json/json.h"
#include "json/storage.h"
#include "text/quote.h"
#include "text/utf.h"

namespace json {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Scratch memory of the reader. It grows by whole chunks, so growing never copies, and
// hands chunks back as it shrinks, keeping one spare against churn at a boundary.
template <class T, std::size_t kChunk>
class Chunks {
 public:
  static constexpr std::size_t kSize = kChunk;
  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks() {
    for (T* c : chunks_) Storage::release(c);
    Storage::release(spare_);
  }

  std::size_t size() const { return size_; }
  T* at(std::size_t i) { return chunks_[i / kChunk] + i % kChunk; }
  T& operator[](std::size_t i) { return *at(i); }

  void push(T v) {
    makeRoom();
    *at(size_++) = v;
  }
  // Room for n <= kChunk contiguous items at the top, which do not cross a chunk;
  // returns where they start. advance(n) then takes them.
  std::size_t reserve(std::size_t n) {
    const std::size_t used = size_ % kChunk;
    if (used != 0 && used + n > kChunk) size_ += kChunk - used;
    makeRoom();
    return size_;
  }
  void advance(std::size_t n) { size_ += n; }
  // Drops everything from n on.
  void shrink(std::size_t n) {
    size_ = n;
    const std::size_t keep = (n + kChunk - 1) / kChunk;
    while (chunks_.size() > keep) {
      T* c = chunks_.back();
      chunks_.pop_back();
      if (spare_ == nullptr) {
        spare_ = c;
      } else {
        Storage::release(c);
      }
    }
  }

 private:
  void makeRoom() {
    if (size_ % kChunk != 0 || size_ / kChunk < chunks_.size()) return;
    chunks_.reserve(chunks_.size() + 1);  // so that the push below cannot fail
    T* c = spare_ ? spare_ : static_cast<T*>(Storage::allocate(kChunk * sizeof(T)));
    spare_ = nullptr;
    chunks_.push_back(c);
  }
  std::vector<T*> chunks_;
  std::size_t size_ = 0;
  T* spare_ = nullptr;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a string takes over as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool isPlain(char c) { return kPlain[static_cast<unsigned char>(c)]; }

// The character as the messages show it: 'x', '\n', '\'' or the Latin-1 reading of a byte.
std::string quoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string one;
  text::appendUtf8(one, static_cast<unsigned char>(c));
  std::string q = text::quote(one);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

std::size_t utf8Size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Where decoded string bytes go: counted on the first pass, written on the second.
struct CountBytes {
  std::size_t n = 0;
  void put(const char*, std::size_t len) { n += len; }
  void put(char) { ++n; }
  void putCodePoint(char32_t cp) { n += utf8Size(cp); }
};

struct WriteBytes {
  char* p;
  void put(const char* s, std::size_t len) {
    std::memcpy(p, s, len);
    p += len;
  }
  void put(char c) { *p++ = c; }
  void putCodePoint(char32_t cp) {
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
};

// How a string's text ended: at its closing quote (p after it), or at a fault (p on the
// offending byte, or at the end of the input).
struct Scan {
  const char* p;
  const char* fault = nullptr;  // the context of an invalid character; null when none
  bool eof = false;
};

// Decodes the text after an opening quote. Invalid UTF-8 and lone surrogate escapes
// become U+FFFD; a high surrogate escape followed by an escaped low one makes a pair.
template <class Out>
Scan decode(const char* p, const char* end, Out& out) {
  while (true) {
    if (p == end) return {p, nullptr, true};
    const char c = *p;
    if (c == '"') return {p + 1};
    if (isPlain(c)) {
      const char* run = p;
      while (run != end && isPlain(*run)) ++run;
      out.put(p, static_cast<std::size_t>(run - p));
      p = run;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return {p, "in string literal"};
    if (c != '\\') {
      std::size_t len = 0;
      const char32_t cp =
          text::decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), len);
      if (len == 1 && cp == text::kReplacement) {
        out.put(kReplacementUtf8, 3);
      } else {
        out.put(p, len);
      }
      p += len;
      continue;
    }
    ++p;
    if (p == end) return {p, nullptr, true};
    switch (*p) {
      case '"':
      case '\\':
      case '/':
        out.put(*p);
        break;
      case 'b':
        out.put('\b');
        break;
      case 'f':
        out.put('\f');
        break;
      case 'n':
        out.put('\n');
        break;
      case 'r':
        out.put('\r');
        break;
      case 't':
        out.put('\t');
        break;
      case 'u': {
        char32_t cp = 0;
        for (int i = 1; i <= 4; ++i) {
          if (p + i == end) return {p + i, nullptr, true};
          const int h = hexValue(p[i]);
          if (h < 0) return {p + i, "in \\u hexadecimal character escape"};
          cp = (cp << 4) | static_cast<char32_t>(h);
        }
        p += 5;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // Anything but a pair is a lone surrogate, replaced; what follows is read on
          // its own.
          char32_t low = 0;
          bool pair = cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u';
          for (int i = 2; pair && i < 6; ++i) {
            const int h = hexValue(p[i]);
            pair = h >= 0;
            low = (low << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
          }
          if (pair && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          } else {
            cp = text::kReplacement;
          }
        }
        out.putCodePoint(cp);
        continue;
      }
      default:
        return {p, "in string escape code"};
    }
    ++p;
  }
}

std::uint64_t hashKey(std::string_view s) {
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

}  // namespace

// Reads one value without recursion. The items of open arrays and objects wait as words
// on one scratch stack, and the strings among them on another; an array or object that
// closes takes its items into a block of exactly their size. A repeated key is found as
// it is read (by scanning, or by a hash index once an object grows), and its new value
// takes the place of the old one, which is freed at once.
class Parser {
 public:
  explicit Parser(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() {
    for (std::size_t i = 0; i < slots_.size(); ++i) Storage::destroy(slots_[i]);
  }

  // The value, or the first syntax error.
  base::Expected<Value, ParseError> run();
  // The first number out of range, reported only when the input is otherwise valid.
  const std::optional<ParseError>& rangeError() const { return rangeError_; }

 private:
  struct Frame {
    std::size_t slotBase;  // the first item word (objects: key, value, key, ...)
    std::size_t byteBase;  // where its strings start in bytes_
    bool object;
    std::size_t again = kNone;         // the member whose value is being read anew
    std::vector<std::uint32_t> index;  // member number + 1 by key hash, once large
  };
  // Objects of fewer members are searched for a repeated key by scanning.
  static constexpr std::size_t kIndexFrom = 16;

  base::Unexpected<ParseError> eof() { return {ParseError{"unexpected end of JSON input"}}; }
  base::Unexpected<ParseError> invalid(std::string_view context) {
    return {ParseError{"invalid character " + quoteChar(*p_) + " " + std::string(context)}};
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  base::Expected<void, ParseError> readString(Value& out);
  base::Expected<void, ParseError> readNumber(Value& out);
  base::Expected<void, ParseError> readLiteral(std::string_view word);
  // After '{' or ',' in an object: the key and its colon.
  base::Expected<void, ParseError> readKey(Frame& f);
  void attach(Frame& f, Value v);
  Value close();

  std::string_view stringAt(const std::uint64_t& word) {
    if (Storage::tag(word) == Storage::kScratchString) {
      return Storage::recordOf(bytes_.at(word & Storage::kPayload));
    }
    return Storage::stringOf(word);
  }
  // Frees a string or value being dropped; a record on top of bytes_ is taken back.
  void drop(std::uint64_t word) {
    if (Storage::tag(word) == Storage::kScratchString) {
      const std::size_t at = word & Storage::kPayload;
      if (at + Storage::kRecordHeader + stringAt(word).size() == bytes_.size()) bytes_.shrink(at);
      return;
    }
    Storage::destroy(word);
  }
  std::size_t findMember(Frame& f, std::string_view key, std::uint64_t hash);
  void indexMember(Frame& f, std::size_t member, std::uint64_t hash);
  void rebuildIndex(Frame& f, std::size_t members);

  const char* p_;
  const char* end_;
  Chunks<std::uint64_t, 8192> slots_;
  Chunks<char, 64 * 1024> bytes_;
  std::vector<Frame> frames_;
  std::optional<ParseError> rangeError_;
};

base::Expected<void, ParseError> Parser::readString(Value& out) {
  const char* const text = p_ + 1;
  const char* plainEnd = text;
  while (plainEnd != end_ && isPlain(*plainEnd)) ++plainEnd;
  const bool plain = plainEnd != end_ && *plainEnd == '"';
  std::size_t size = static_cast<std::size_t>(plainEnd - text);
  const char* after = plainEnd + 1;
  if (!plain) {
    CountBytes count;
    const Scan s = decode(text, end_, count);
    if (s.eof) return eof();
    if (s.fault) {
      p_ = s.p;
      return invalid(s.fault);
    }
    size = count.n;
    after = s.p;
  }
  // The bytes into `to`, which has room for size of them.
  auto fill = [&](char* to) {
    if (plain) {
      std::memcpy(to, text, size);
    } else {
      WriteBytes w{to};
      decode(text, end_, w);
    }
  };
  std::uint64_t& word = Storage::bits(out);
  if (size <= Storage::kMaxInline) {
    char buf[Storage::kMaxInline];
    fill(buf);
    word = Storage::inlineString(std::string_view(buf, size));
  } else if (!frames_.empty() && size <= Storage::kMaxRecord) {
    const std::size_t at = bytes_.reserve(Storage::kRecordHeader + size);
    char* rec = bytes_.at(at);
    const auto n = static_cast<std::uint16_t>(size);
    std::memcpy(rec, &n, sizeof n);
    fill(rec + Storage::kRecordHeader);
    bytes_.advance(Storage::kRecordHeader + size);
    word = Storage::make(Storage::kScratchString, at);
  } else {
    auto* h = static_cast<HeapString*>(Storage::allocate(sizeof(HeapString) + size));
    h->size = size;
    fill(reinterpret_cast<char*>(h + 1));
    word = Storage::makePointer(Storage::kHeapString, h);
  }
  p_ = after;
  return {};
}

base::Expected<void, ParseError> Parser::readNumber(Value& out) {
  const char* const start = p_;
  if (*p_ == '-') {
    ++p_;
    if (p_ == end_) return eof();
    if (!isDigit(*p_)) return invalid("in numeric literal");
  }
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return eof();
    if (!isDigit(*p_)) return invalid("after decimal point in numeric literal");
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return eof();
    if (!isDigit(*p_)) return invalid("in exponent of numeric literal");
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  const std::string_view literal(start, static_cast<std::size_t>(p_ - start));
  const LiteralValue n = numberValue(literal);
  if (n.outOfRange && !rangeError_) {
    rangeError_ = ParseError{"number " + std::string(literal) +
                             " is out of range of a 64-bit floating-point value"};
  }
  out = Value(n.value);
  return {};
}

base::Expected<void, ParseError> Parser::readLiteral(std::string_view word) {
  ++p_;
  for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
    if (p_ == end_) return eof();
    if (*p_ != word[i]) {
      return invalid("in literal " + std::string(word) + " (expecting " + quoteChar(word[i]) + ")");
    }
  }
  return {};
}

std::size_t Parser::findMember(Frame& f, std::string_view key, std::uint64_t hash) {
  const std::size_t members = (slots_.size() - f.slotBase) / 2;
  if (members < kIndexFrom) {
    for (std::size_t i = 0; i < members; ++i) {
      if (stringAt(slots_[f.slotBase + 2 * i]) == key) return i;
    }
    return kNone;
  }
  if (f.index.empty()) rebuildIndex(f, members);
  const std::size_t mask = f.index.size() - 1;
  for (std::size_t i = hash & mask; f.index[i] != 0; i = (i + 1) & mask) {
    const std::size_t m = f.index[i] - 1;
    if (stringAt(slots_[f.slotBase + 2 * m]) == key) return m;
  }
  return kNone;
}

void Parser::rebuildIndex(Frame& f, std::size_t members) {
  std::size_t size = 64;
  while (size * 3 < (members + 1) * 4) size *= 2;
  f.index.assign(size, 0);
  for (std::size_t m = 0; m < members; ++m) {
    indexMember(f, m, hashKey(stringAt(slots_[f.slotBase + 2 * m])));
  }
}

void Parser::indexMember(Frame& f, std::size_t member, std::uint64_t hash) {
  if (f.index.empty()) return;
  if (member >= 0xFFFFFFFFu) throw std::length_error("json object");
  if ((member + 1) * 4 > f.index.size() * 3) {
    rebuildIndex(f, member + 1);
    return;
  }
  const std::size_t mask = f.index.size() - 1;
  std::size_t i = hash & mask;
  while (f.index[i] != 0) i = (i + 1) & mask;
  f.index[i] = static_cast<std::uint32_t>(member + 1);
}

base::Expected<void, ParseError> Parser::readKey(Frame& f) {
  skipSpace();
  if (p_ == end_) return eof();
  if (*p_ != '"') return invalid("looking for beginning of object key string");
  Value key;
  if (auto r = readString(key); !r) return r;
  skipSpace();
  if (p_ == end_) return eof();
  if (*p_ != ':') return invalid("after object key");
  ++p_;
  std::uint64_t& word = Storage::bits(key);
  const std::string_view name = stringAt(word);
  const std::size_t members = (slots_.size() - f.slotBase) / 2;
  const std::uint64_t hash = members >= kIndexFrom ? hashKey(name) : 0;
  const std::size_t again = findMember(f, name, hash);
  if (again != kNone) {
    // The later member wins: its value goes where the earlier one was.
    drop(std::exchange(word, Storage::kNull));
    drop(std::exchange(slots_[f.slotBase + 2 * again + 1], Storage::kNull));
    f.again = again;
    return {};
  }
  slots_.push(word);
  word = Storage::kNull;
  indexMember(f, members, hash);
  return {};
}

void Parser::attach(Frame& f, Value v) {
  std::uint64_t& word = Storage::bits(v);
  if (f.again != kNone) {
    slots_[f.slotBase + 2 * f.again + 1] = word;
    f.again = kNone;
  } else {
    slots_.push(word);
  }
  word = Storage::kNull;
}

Value Parser::close() {
  Frame& f = frames_.back();
  const std::size_t base = f.slotBase;
  const std::size_t top = slots_.size();
  std::size_t area = 0;
  for (std::size_t i = base; i < top; ++i) {
    const std::uint64_t w = slots_[i];
    if (Storage::tag(w) == Storage::kScratchString) {
      area += Storage::kRecordHeader + stringAt(w).size();
    }
  }
  const std::size_t words = top - base;
  const std::size_t count = f.object ? words / 2 : words;
  Block* b = Storage::allocateBlock(f.object ? sizeof(Member) : sizeof(Value), count, area);
  b->count = static_cast<std::uint32_t>(count);
  char* areaAt = reinterpret_cast<char*>(b + 1) + words * sizeof(Value) + area;
  // The item words move from the top down, and each scratch chunk goes once emptied.
  auto take = [&](std::size_t i) {
    std::uint64_t w = slots_[i];
    if (Storage::tag(w) == Storage::kScratchString) {
      const std::size_t n = Storage::kRecordHeader + stringAt(w).size();
      areaAt -= n;
      std::memcpy(areaAt, bytes_.at(w & Storage::kPayload), n);
      w = Storage::makePointer(Storage::kRecordString, areaAt);
    }
    if (i % slots_.kSize < 2) slots_.shrink(i);
    return Storage::fromBits(w);
  };
  if (f.object) {
    Member* m = Storage::members(b);
    for (std::size_t j = count; j-- > 0;) {
      Value v = take(base + 2 * j + 1);
      Value k = take(base + 2 * j);
      Storage::construct(&m[j], std::move(k), std::move(v));
    }
    Storage::sortMembers(m, count);
  } else {
    Value* items = Storage::items(b);
    for (std::size_t j = count; j-- > 0;) new (&items[j]) Value(take(base + j));
  }
  slots_.shrink(base);
  bytes_.shrink(f.byteBase);
  const bool object = f.object;
  frames_.pop_back();
  return Storage::fromBits(Storage::makePointer(object ? Storage::kObject : Storage::kArray, b));
}

base::Expected<Value, ParseError> Parser::run() {
  Value root;
  while (true) {
    skipSpace();
    if (p_ == end_) return eof();
    Value v;
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (frames_.size() == kMaxDepth) return invalid("exceeded max depth");
        ++p_;
        skipSpace();
        if (p_ == end_) return eof();
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          Storage::bits(v) = Storage::make(object ? Storage::kObject : Storage::kArray, 0);
          break;
        }
        frames_.push_back(Frame{slots_.size(), bytes_.size(), object, kNone, {}});
        if (object) {
          if (auto r = readKey(frames_.back()); !r) return base::unexpected(r.error());
        }
        continue;  // the first element or member value
      }
      case '"':
        if (auto r = readString(v); !r) return base::unexpected(r.error());
        break;
      case 't':
      case 'f': {
        const bool b = *p_ == 't';
        if (auto r = readLiteral(b ? "true" : "false"); !r) return base::unexpected(r.error());
        v = Value(b);
        break;
      }
      case 'n':
        if (auto r = readLiteral("null"); !r) return base::unexpected(r.error());
        break;
      default:
        if (*p_ != '-' && !isDigit(*p_)) return invalid("looking for beginning of value");
        if (auto r = readNumber(v); !r) return base::unexpected(r.error());
        break;
    }
    // Hand the value up through every container it closes.
    bool more = false;
    while (!more) {
      if (frames_.empty()) {
        root = std::move(v);
        skipSpace();
        if (p_ != end_) return invalid("after top-level value");
        return root;
      }
      Frame& top = frames_.back();
      attach(top, std::move(v));
      skipSpace();
      if (p_ == end_) return eof();
      const char c = *p_;
      if (c == ',') {
        ++p_;
        if (top.object) {
          if (auto r = readKey(top); !r) return base::unexpected(r.error());
        }
        more = true;  // the next element or member value
      } else if (c == (top.object ? '}' : ']')) {
        ++p_;
        v = close();
      } else {
        return invalid(top.object ? "after object key:value pair" : "after array element");
      }
    }
  }
}

base::Expected<Value, ParseError> parse(std::string_view input) {
  Parser parser(input);
  auto v = parser.run();
  if (v && parser.rangeError()) return base::unexpected(*parser.rangeError());
  return v;
}

base::Expected<Value, ParseError> parseObject(std::string_view input) {
  Parser parser(input);
  auto v = parser.run();
  if (!v) return v;
  const char* kind = nullptr;
  switch (v->kind()) {
    case Kind::Object:
    case Kind::Null:
      if (parser.rangeError()) return base::unexpected(*parser.rangeError());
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
