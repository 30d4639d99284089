// The JSON reader: strings, numbers and literals read from the text, and the loop that
// builds arrays and objects on the open-value stack (stack.h) without recursion, with
// their blocks and short strings in the document's pages (arena.h), repeated keys found as
// they are read (key_index.h), and members put in byte order as an object closes (sort.h).
#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/arena.h"
#include "json/json.h"
#include "json/key_index.h"
#include "json/sort.h"
#include "json/stack.h"
#include "json/storage.h"
#include "text/quote.h"
#include "text/utf.h"

namespace json {
namespace {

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

// What each one-character escape stands for; 0 for the others.
constexpr std::array<char, 256> kUnescaped = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The first byte from p on that a string does not take over as it is, or end: one below
// 0x20 or above 0x7F, a quote or a backslash. Sixteen bytes at a time where SSE2 is there
// (a signed compare with 0x20 catches both ends), else eight: of the flags the lowest is
// always right, a borrow can only add wrong ones above it.
#if defined(__SSE2__)
__m128i notPlain(__m128i v) {
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
}
#endif

const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = _mm_movemask_epi8(notPlain(v))) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  constexpr std::uint64_t k01 = 0x0101010101010101ull;
  constexpr std::uint64_t k80 = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    const std::uint64_t q = w ^ (k01 * '"');
    const std::uint64_t b = w ^ (k01 * '\\');
    const std::uint64_t flags =
        (((w - k01 * 0x20) & ~w) | ((q - k01) & ~q) | ((b - k01) & ~b) | w) & k80;
    if (flags != 0) return p + std::countr_zero(flags) / 8;
    p += 8;
  }
  while (p != end && isPlain(*p)) ++p;
  return p;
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

std::size_t utf8Size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Where decoded string bytes go: counted on the first pass, written on the second.
// The first pass also finds how much longer the writer will make the string, so that a
// long one need not be read again to size a rewrite.
struct CountBytes {
  std::size_t n = 0;
  std::size_t growth = 0;
  static bool room16() { return true; }
  static bool fits(const char*, std::size_t) { return true; }
#if defined(__SSE2__)
  // Sixteen bytes v read at from, of which the first `taken` are taken as they are.
  void take16(const char*, __m128i v, int taken) {
    const __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(marks)) & ((1u << taken) - 1);
    if (m != 0) growth += 5 * static_cast<std::size_t>(std::popcount(m));
    n += static_cast<std::size_t>(taken);
  }
#endif
  // ASCII or whole valid sequences that U+2028 and U+2029 are not.
  void put(const char* s, std::size_t len) {
    n += len;
    for (std::size_t i = 0; i < len; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) growth += kQuotedGrowth[c];
    }
  }
  void putSequence(const char*, std::size_t len, char32_t cp) {
    n += len;
    if (cp == 0x2028 || cp == 0x2029) growth += 3;
  }
  void put(char c) {
    ++n;
    growth += kQuotedGrowth[static_cast<unsigned char>(c)];
  }
  void putCodePoint(char32_t cp) {
    n += utf8Size(cp);
    if (cp < 0x80) {
      growth += kQuotedGrowth[cp];
    } else if (cp == 0x2028 || cp == 0x2029) {
      growth += 3;
    }
  }
};

struct WriteBytes {
  char* p;
  char* end;
  bool room16() const { return end - p >= 16; }
  static bool fits(const char*, std::size_t) { return true; }
#if defined(__SSE2__)
  void take16(const char*, __m128i v, int taken) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    p += taken;
  }
#endif
  void putSequence(const char* s, std::size_t len, char32_t) { put(s, len); }
  void put(const char* s, std::size_t len) {
    std::memcpy(p, s, len);
    p += len;
  }
  void put(char c) { *p++ = c; }
  void putCodePoint(char32_t cp) { p = text::encodeUtf8(p, cp); }
};

// Decodes a string over its own text, counting as CountBytes does. The decoded text is
// never longer than what it was decoded from, except where an invalid byte becomes U+FFFD:
// fits says whether that still leaves the write behind the read. No write reaches the
// bytes not yet read, so a fault there is still shown as it was.
struct InPlaceBytes {
  char* p;
  CountBytes count;
  static bool room16() { return true; }
  // n bytes written for the one at `from`.
  bool fits(const char* from, std::size_t n) const { return p + n <= from + 1; }
#if defined(__SSE2__)
  void take16(const char* from, __m128i v, int taken) {
    count.take16(from, v, taken);
    if (p != from) {
      // A whole store would overwrite bytes not yet read when it overlaps them.
      if (taken == 16 || from - p >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      } else {
        std::memmove(p, from, static_cast<std::size_t>(taken));
      }
    }
    p += taken;
  }
#endif
  void putSequence(const char* s, std::size_t len, char32_t cp) {
    count.putSequence(s, len, cp);
    move(s, len);
  }
  void put(const char* s, std::size_t len) {
    count.put(s, len);
    move(s, len);
  }
  // Until the first escape the bytes are where they belong.
  void move(const char* s, std::size_t len) {
    if (p != s) std::memmove(p, s, len);
    p += len;
  }
  void put(char c) {
    count.put(c);
    *p++ = c;
  }
  void putCodePoint(char32_t cp) {
    count.putCodePoint(cp);
    p = text::encodeUtf8(p, cp);
  }
};

// How a string's text ended: at its closing quote (p after it), or at a fault (p on the
// offending byte, or at the end of the input).
struct Scan {
  const char* p;
  const char* fault = nullptr;  // the context of an invalid character; null when none
  bool eof = false;
  bool stopped = false;  // at p, where the output would not fit (InPlaceBytes)
};

// Decodes the text after an opening quote. Invalid UTF-8 and lone surrogate escapes
// become U+FFFD; a high surrogate escape followed by an escaped low one makes a pair.
template <class Out>
Scan decode(const char* p, const char* end, Out& out) {
  while (true) {
#if defined(__SSE2__)
    // Sixteen bytes are taken at a time, whatever they hold; where one needs care, the
    // rest goes on from it.
    while (end - p >= 16 && out.room16()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask = _mm_movemask_epi8(notPlain(v));
      const int k = mask == 0 ? 16 : std::countr_zero(static_cast<unsigned>(mask));
      out.take16(p, v, k);
      p += k;
      if (mask != 0) break;
    }
#endif
    if (p == end) return {p, nullptr, true};
    const char c = *p;
    if (c == '"') return {p + 1};
    if (c == '\\' && end - p >= 2 && kUnescaped[static_cast<unsigned char>(p[1])] != 0) {
      out.put(kUnescaped[static_cast<unsigned char>(p[1])]);
      p += 2;
      continue;
    }
    if (isPlain(c)) {
      const char* run = skipPlain(p, end);
      out.put(p, static_cast<std::size_t>(run - p));
      p = run;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(c);
    if (b0 < 0x20) return {p, "in string literal"};
    if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2 &&
        (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
      out.put(p, 2);  // a valid two-byte sequence, the common case of decodeUtf8
      p += 2;
      continue;
    }
    if (c != '\\') {
      std::size_t len = 0;
      const char32_t cp =
          text::decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), len);
      if (len == 1 && cp == text::kReplacement) {
        if (!out.fits(p, 3)) return {p, nullptr, false, true};
        out.put(kReplacementUtf8, 3);
      } else {
        out.putSequence(p, len, cp);
      }
      p += len;
      continue;
    }
    ++p;
    if (p == end) return {p, nullptr, true};
    // The one-character escapes were taken above.
    if (*p != 'u') return {p, "in string escape code"};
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
  }
}

}  // namespace

// Reads one value without recursion. The items of open arrays and objects wait as words
// on a scratch stack; an array or object that closes takes its items into a block of
// exactly their size. Short strings and small blocks go to the document's pages as they
// are read. A repeated key is found as it is read (by scanning, or by a hash index once
// an object grows), and its new value takes the place of the old one, which is freed at
// once.
class Parser {
 public:
  explicit Parser(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}
  // Reads strings over the text itself, and leaves long ones there.
  explicit Parser(std::unique_ptr<std::string> source)
      : p_(source->data()), end_(source->data() + source->size()), source_(std::move(source)) {}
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
    bool object;
    std::size_t again = kNoMember;  // the member whose value is being read anew
    KeyIndex keys;
  };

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

  // Frees a string or value being dropped. Its blocks in the pages go back to them, for
  // the blocks read next; a string in them only when it was the last thing they took, as
  // strings take no more room there than in the text.
  void drop(std::uint64_t word) {
    if (Storage::tag(word) == Storage::kRecordString) {
      const char* rec = Storage::pointer<const char>(word);
      arena_.takeBack(rec, Storage::kRecordHeader + Storage::recordOf(rec).size());
      return;
    }
    if (Storage::tag(word) == Storage::kViewString) {
      arena_.takeBack(Storage::pointer<const char>(word), sizeof(ViewString));
      return;
    }
    Storage::destroy(word, &arena_);
  }
  char* writable(const char* at) { return source_->data() + (at - source_->data()); }

  const char* p_;
  const char* end_;
  std::unique_ptr<std::string> source_;  // the text, when the parser may write over it
  bool keepSource_ = false;              // strings were left in it
  WordStack slots_;
  Arena arena_;
  std::vector<Frame> frames_;
  std::optional<ParseError> rangeError_;
};

base::Expected<void, ParseError> Parser::readString(Value& out) {
  const char* const text = p_ + 1;
  const char* plainEnd = skipPlain(text, end_);
  const bool plain = plainEnd != end_ && *plainEnd == '"';
  // The string is `done` decoded bytes at `text`, then what decoding `rest` gives, if any.
  std::size_t done = plain ? static_cast<std::size_t>(plainEnd - text) : 0;
  const char* rest = plain ? nullptr : text;
  std::size_t growth = 0;
  const char* after = plainEnd + 1;
  auto scanned = [&](const Scan& s) -> base::Expected<void, ParseError> {
    if (s.eof) return eof();
    if (s.fault) {
      p_ = s.p;
      return invalid(s.fault);
    }
    return {};
  };
  if (rest && source_) {
    InPlaceBytes w{writable(text), {}};
    const Scan s = decode(text, end_, w);
    if (auto r = scanned(s); !r) return r;
    done = static_cast<std::size_t>(w.p - text);
    growth = w.count.growth;
    rest = s.stopped ? s.p : nullptr;
    after = s.p;
  }
  std::size_t size = done;
  if (rest) {
    CountBytes count;
    const Scan s = decode(rest, end_, count);
    if (auto r = scanned(s); !r) return r;
    size += count.n;
    growth += count.growth;
    after = s.p;
  }
  // The bytes into `to`, which has room for size of them.
  auto fill = [&](char* to) {
    std::memcpy(to, text, done);
    if (rest) {
      WriteBytes w{to + done, to + size};
      decode(rest, end_, w);
    }
  };
  const std::size_t quoted = plain ? 0 : size + 2 + growth;
  std::uint64_t& word = Storage::bits(out);
  if (size <= Storage::kMaxInline) {
    char buf[Storage::kMaxInline];
    fill(buf);
    word = Storage::inlineString(std::string_view(buf, size));
  } else if (!frames_.empty() && size <= Storage::kMaxRecord) {
    char* rec = arena_.allocate(Storage::kRecordHeader + size, 1);
    const auto n = static_cast<std::uint16_t>(size);
    std::memcpy(rec, &n, sizeof n);
    fill(rec + Storage::kRecordHeader);
    word = Storage::makePointer(Storage::kRecordString, rec);
  } else if (!frames_.empty() && source_ && !rest) {
    // Already in the text, which the document will keep.
    auto* v = reinterpret_cast<ViewString*>(arena_.allocate(sizeof(ViewString), 8));
    *v = ViewString{text, size, quoted};
    word = Storage::makePointer(Storage::kViewString, v);
    keepSource_ = true;
  } else {
    auto* h = static_cast<HeapString*>(Storage::allocate(sizeof(HeapString) + size));
    h->size = size;
    h->quoted = quoted;
    fill(reinterpret_cast<char*>(h + 1));
    word = Storage::makePointer(Storage::kHeapString, h);
  }
  p_ = after;
  return {};
}

base::Expected<void, ParseError> Parser::readNumber(Value& out) {
  const char* const start = p_;
  const bool negative = *p_ == '-';
  if (negative) {
    ++p_;
    if (p_ == end_) return eof();
    if (!isDigit(*p_)) return invalid("in numeric literal");
  }
  // The digits as read: with at most 15 of them and no exponent, exactProduct gives the
  // value at once.
  std::uint64_t digits = 0;
  const char* const first = p_;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && isDigit(*p_)) digits = digits * 10 + static_cast<unsigned>(*p_++ - '0');
  }
  std::size_t count = static_cast<std::size_t>(p_ - first);
  std::size_t fraction = 0;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return eof();
    if (!isDigit(*p_)) return invalid("after decimal point in numeric literal");
    const char* const from = p_;
    while (p_ != end_ && isDigit(*p_)) digits = digits * 10 + static_cast<unsigned>(*p_++ - '0');
    fraction = static_cast<std::size_t>(p_ - from);
    count += fraction;
  }
  if (count <= 15 && (p_ == end_ || (*p_ != 'e' && *p_ != 'E'))) {
    const double v = exactProduct(digits, -static_cast<int>(fraction));
    out = Value(negative ? -v : v);
    return {};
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
  const std::string_view name = Storage::stringOf(word);
  const std::size_t members = (slots_.size() - f.slotBase) / 2;
  const std::uint64_t hash = KeyIndex::hashFor(members, name);
  const std::size_t again = f.keys.find(slots_, f.slotBase, members, name, hash);
  if (again != kNoMember) {
    // The later member wins: its value goes where the earlier one was.
    drop(std::exchange(word, Storage::kNull));
    drop(std::exchange(slots_[f.slotBase + 2 * again + 1], Storage::kNull));
    f.again = again;
    return {};
  }
  slots_.push(word);
  word = Storage::kNull;
  f.keys.add(slots_, f.slotBase, members, hash);
  return {};
}

void Parser::attach(Frame& f, Value v) {
  std::uint64_t& word = Storage::bits(v);
  if (f.again != kNoMember) {
    slots_[f.slotBase + 2 * f.again + 1] = word;
    f.again = kNoMember;
  } else {
    slots_.push(word);
  }
  word = Storage::kNull;
}

Value Parser::close() {
  Frame& f = frames_.back();
  f.keys.clear();
  const std::size_t base = f.slotBase;
  const std::size_t words = slots_.size() - base;
  const std::size_t count = f.object ? words / 2 : words;
  const std::size_t itemBytes = f.object ? sizeof(Member) : sizeof(Value);
  const std::uint64_t tag = f.object ? Storage::kObject : Storage::kArray;
  Block* b;
  std::uint64_t word;
  if (frames_.size() == 1) {
    // The top-level block owns the pages.
    b = Storage::allocateBlock(itemBytes, count, arena_.used());
    if (arena_.used()) {
      Owned* o = Storage::owned(b);
      o->pages = arena_.release();
      if (keepSource_) o->source = source_.release();
    }
    word = Storage::makePointer(tag, b);
  } else if (sizeof(Block) + count * itemBytes <= Storage::kMaxPagedBlock) {
    b = reinterpret_cast<Block*>(arena_.allocateBlock(sizeof(Block) + count * itemBytes));
    b->capacity = static_cast<std::uint32_t>(count);
    word = Storage::makePointer(tag, b) | Storage::kInPage;
  } else {
    b = Storage::allocateBlock(itemBytes, count);
    word = Storage::makePointer(tag, b);
  }
  b->count = static_cast<std::uint32_t>(count);
  // The words move from the top down, and each scratch chunk goes once emptied.
  bool nothingToFree = true;
  auto take = [&](std::size_t i) {
    const std::uint64_t w = slots_[i];
    if (i % WordStack::kChunk < 2) slots_.shrink(i);
    if (Storage::needsFreeing(w)) nothingToFree = false;
    return w;
  };
  if (f.object && count >= kSortByCopyFrom) {
    placeSorted(Storage::members(b), slots_, base, count);
    nothingToFree = false;  // not looked at; so large a block is not in a page anyway
  } else if (f.object) {
    // Sorted as words, then made members; keys are distinct by now.
    WordPair pairs[kSortByCopyFrom];
    for (std::size_t j = count; j-- > 0;) {
      pairs[j].value = take(base + 2 * j + 1);
      pairs[j].key = take(base + 2 * j);
    }
    sortByInsertion(pairs, count);
    Member* m = Storage::members(b);
    for (std::size_t j = 0; j < count; ++j) {
      Storage::construct(&m[j], Storage::fromBits(pairs[j].key), Storage::fromBits(pairs[j].value));
    }
  } else {
    Value* items = Storage::items(b);
    for (std::size_t j = count; j-- > 0;) new (&items[j]) Value(Storage::fromBits(take(base + j)));
  }
  slots_.shrink(base);
  frames_.pop_back();
  // Then the teardown need not look inside.
  if (nothingToFree && (word & Storage::kInPage)) word |= Storage::kNothingToFree;
  return Storage::fromBits(word);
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
        frames_.push_back(Frame{slots_.size(), object, kNoMember, {}});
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

namespace {

base::Expected<Value, ParseError> readAll(Parser& parser) {
  auto v = parser.run();
  if (v && parser.rangeError()) return base::unexpected(*parser.rangeError());
  return v;
}

base::Expected<Value, ParseError> readObject(Parser& parser) {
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

}  // namespace

base::Expected<Value, ParseError> parse(std::string_view input) {
  Parser parser(input);
  return readAll(parser);
}

base::Expected<Value, ParseError> parse(std::string&& input) {
  Parser parser(std::make_unique<std::string>(std::move(input)));
  return readAll(parser);
}

base::Expected<Value, ParseError> parseObject(std::string_view input) {
  Parser parser(input);
  return readObject(parser);
}

base::Expected<Value, ParseError> parseObject(std::string&& input) {
  Parser parser(std::make_unique<std::string>(std::move(input)));
  return readObject(parser);
}

}  // namespace json
