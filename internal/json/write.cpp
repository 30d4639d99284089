// The JSON writer: two-space indentation, keys in byte order as the objects hold them, and
// the escapes it uses; a text is measured first, then written into exactly its room.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json.h"
#include "json/storage.h"
#include "text/utf.h"

namespace json {
namespace {

// Bytes a quoted string holds as they are.
constexpr std::array<bool, 256> kVerbatim = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return t;
}();

// The first byte from p on that a quoted string does not hold as it is, or end: one below
// 0x20 or above 0x7F, or one of " \\ < > &. Sixteen bytes at a time where SSE2 is there
// (a signed compare with 0x20 catches both ends), else eight: of the flags the lowest is
// always right, a borrow can only add wrong ones above it.
#if defined(__SSE2__)
__m128i specials(__m128i v) {
  auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  return _mm_or_si128(
      _mm_or_si128(_mm_or_si128(eq(v, '"'), eq(v, '\\')), _mm_or_si128(eq(v, '<'), eq(v, '>'))),
      _mm_or_si128(eq(v, '&'), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
}
#endif

// The flags of the eight-byte step: the high bit of each byte of w that skipVerbatim stops
// at (the lowest of them is always right).
std::uint64_t stopFlags(std::uint64_t w) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull;
  constexpr std::uint64_t k80 = 0x8080808080808080ull;
  auto zero = [&](char c) {
    const std::uint64_t x = w ^ (k01 * static_cast<unsigned char>(c));
    return (x - k01) & ~x;
  };
  return (((w - k01 * 0x20) & ~w) | zero('"') | zero('\\') | zero('<') | zero('>') | zero('&') |
          w) &
         k80;
}

const char* skipVerbatim(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int mask = _mm_movemask_epi8(specials(v))) {
      return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (const std::uint64_t flags = stopFlags(w)) return p + std::countr_zero(flags) / 8;
    p += 8;
  }
  while (p != end && kVerbatim[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Whether the first n bytes of w hold nothing skipVerbatim stops at; bytes past n cannot
// change the answer, as a wrong flag only ever lies above a right one.
bool verbatimWord(std::uint64_t w, std::size_t n) {
  return (stopFlags(w) & (n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1)) == 0;
}

// The quoted form of each ASCII character that quoteOne escapes.
struct Escape {
  char text[6];
  std::uint8_t size;
};
constexpr std::array<Escape, 128> kEscapes = [] {
  std::array<Escape, 128> t{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 128; ++c) {
    t[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
  }
  for (auto [c, e] : {std::pair{'"', '"'},
                      {'\\', '\\'},
                      {'\b', 'b'},
                      {'\f', 'f'},
                      {'\n', 'n'},
                      {'\r', 'r'},
                      {'\t', 't'}}) {
    t[static_cast<unsigned char>(c)] = {{'\\', e}, 2};
  }
  return t;
}();

// How much longer than itself the character at p gets when quoted; sets p past it.
std::size_t escapeGrowth(const char*& p, const char* end) {
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    ++p;
    return kQuotedGrowth[b];
  }
  if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
    p += 2;
    return 0;
  }
  std::size_t len = 0;
  const char32_t cp = text::decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), len);
  p += len;
  if (cp == text::kReplacement && len == 1) return 5;
  return cp == 0x2028 || cp == 0x2029 ? 3 : 0;
}

// The length of s quoted, as quote() writes it. Where SSE2 is there, the growth of sixteen
// ASCII bytes at a time is added up per byte lane, without a branch per escape.
std::size_t quotedSize(std::string_view s) {
  std::size_t n = 2 + s.size();
  const char* p = s.data();
  const char* const end = p + s.size();
#if defined(__SSE2__)
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;  // each lane below 256: at most 5 per block, flushed every 51
  int blocks = 0;
  auto flush = [&] {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    lanes = zero;
    blocks = 0;
  };
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int high = _mm_movemask_epi8(v)) {
      // A byte above 0x7F: the bytes up to it, and the character it starts, one by one.
      const char* stop = p + std::countr_zero(static_cast<unsigned>(high));
      while (p < stop) n += escapeGrowth(p, end);
      n += escapeGrowth(p, end);
      continue;
    }
    const __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i two = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(eq(v, '"'), eq(v, '\\')), _mm_or_si128(eq(v, '\b'), eq(v, '\f'))),
        _mm_or_si128(_mm_or_si128(eq(v, '\n'), eq(v, '\r')), eq(v, '\t')));
    const __m128i six =
        _mm_or_si128(_mm_andnot_si128(two, control),
                     _mm_or_si128(_mm_or_si128(eq(v, '<'), eq(v, '>')), eq(v, '&')));
    lanes = _mm_add_epi8(lanes, _mm_or_si128(_mm_and_si128(two, _mm_set1_epi8(1)),
                                             _mm_and_si128(six, _mm_set1_epi8(5))));
    if (++blocks == 51) flush();
    p += 16;
  }
  flush();
#endif
  // Eight bytes at a time while they need nothing, as short strings mostly do.
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (!verbatimWord(w, 8)) break;
    p += 8;
  }
  while (p < end) n += escapeGrowth(p, end);
  return n;
}

// Writes the character at p that skipVerbatim stopped at, escaped; returns what follows.
template <class Out>
const char* quoteOne(Out& out, const char* p, const char* end) {
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    out.put(kEscapes[b].text, kEscapes[b].size);
    return p + 1;
  }
  if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
    out.put(p, 2);  // a valid two-byte sequence, the common case below
    return p + 2;
  }
  std::size_t len = 0;
  const char32_t cp = text::decodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), len);
  if (cp == text::kReplacement && len == 1) {
    out.put("\\ufffd", 6);
  } else if (cp == 0x2028) {
    out.put("\\u2028", 6);
  } else if (cp == 0x2029) {
    out.put("\\u2029", 6);
  } else {
    out.put(p, len);
  }
  return p + len;
}

// The rest of a quoted string from p, and its closing quote.
template <class Out>
void quoteRest(Out& out, const char* p, const char* end) {
  while (p != end) {
    const char* run = skipVerbatim(p, end);
    if (run != p) {
      out.put(p, static_cast<std::size_t>(run - p));
      p = run;
      continue;
    }
    p = quoteOne(out, p, end);
  }
  out.put('"');
}

// The writer runs twice over a value: once counting the bytes, so the text is allocated
// once at its exact size (and can be refused before), once writing them.
struct Count {
  std::size_t n = 0;
  void put(char) { ++n; }
  void put(const char*, std::size_t len) { n += len; }
  void newline(std::size_t depth) { n += 1 + 2 * depth; }
  void putNumber(double d) {
    // An integer below 2^53 in magnitude is written as its digits, so its length needs
    // no formatting.
    if (d > -9007199254740992.0 && d < 9007199254740992.0 &&
        d == static_cast<double>(static_cast<std::int64_t>(d))) {
      auto v = static_cast<std::uint64_t>(d < 0 ? -d : d);
      std::size_t digits = 1;
      while (v >= 10) {
        v /= 10;
        ++digits;
      }
      n += digits + (std::signbit(d) ? 1 : 0);
      return;
    }
    n += formattedSize(d);
  }
  void putQuoted(std::string_view s) { n += quotedSize(s); }
  void putString(const std::uint64_t& word) {
    if (Storage::isInline(word)) {
      const std::size_t len = Storage::tag(word) - Storage::kInline;
      if (verbatimWord(word, len)) {
        n += len + 2;
        return;
      }
    }
    if (const std::size_t q = Storage::knownQuoted(word)) {
      n += q;
      return;
    }
    putQuoted(Storage::stringOf(word));
  }
};

// Writes into the room it is given, as much as Count found. Nothing is written past the
// room: what does not fit is counted in `over` instead, so that a second pass with room
// for all of it succeeds.
struct Fill {
  char* p;
  char* end;
  std::size_t over = 0;
  bool room(std::size_t n) {
    if (n <= static_cast<std::size_t>(end - p)) return true;
    over += n;
    return false;
  }
  void put(char c) {
    if (room(1)) *p++ = c;
  }
  void put(const char* s, std::size_t len) {
    if (!room(len)) return;
    std::memcpy(p, s, len);
    p += len;
  }
  void newline(std::size_t depth) {
    static constexpr char kIndent[] = "\n                                ";
    if (2 * depth < sizeof kIndent - 1 && end - p >= static_cast<std::ptrdiff_t>(sizeof kIndent)) {
      // A fixed-size copy, of which the part wanted counts.
      std::memcpy(p, kIndent, sizeof kIndent - 1);
      p += 1 + 2 * depth;
      return;
    }
    if (!room(1 + 2 * depth)) return;
    *p++ = '\n';
    std::memset(p, ' ', 2 * depth);
    p += 2 * depth;
  }
  void putNumber(double d) {
    if (end - p >= static_cast<std::ptrdiff_t>(kNumberBuffer)) {
      p += formatNumber(p, d);
      return;
    }
    char buf[kNumberBuffer];
    put(buf, formatNumber(buf, d));
  }
  void putString(const std::uint64_t& word) {
    if (Storage::isInline(word) && end - p >= 10) {
      const std::size_t len = Storage::tag(word) - Storage::kInline;
      if (verbatimWord(word, len)) {
        // The whole word is copied; its first len bytes are the string's.
        *p = '"';
        std::memcpy(p + 1, &word, 8);
        p[1 + len] = '"';
        p += len + 2;
        return;
      }
    }
    putQuoted(Storage::stringOf(word));
  }
  void putQuoted(std::string_view s) {
    put('"');
    const char* q = s.data();
    const char* const qend = q + s.size();
#if defined(__SSE2__)
    // Sixteen bytes are copied at a time, whatever they hold; where one needs an escape,
    // the copy goes on from it. The room ahead is never less than what is left of s.
    while (qend - q >= 16 && end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      const int mask = _mm_movemask_epi8(specials(v));
      if (mask == 0) {
        q += 16;
        p += 16;
        continue;
      }
      const int k = std::countr_zero(static_cast<unsigned>(mask));
      q += k;
      p += k;
      // ASCII escapes straight from the table: this is the hot path of long strings.
      const auto b = static_cast<unsigned char>(*q);
      if (b < 0x80) {
        put(kEscapes[b].text, kEscapes[b].size);
        ++q;
      } else {
        q = quoteOne(*this, q, qend);
      }
    }
#endif
    quoteRest(*this, q, qend);
  }
};

struct Append {
  std::string& s;
  void put(char c) { s += c; }
  void put(const char* d, std::size_t len) { s.append(d, len); }
  void putQuoted(std::string_view q) {
    put('"');
    quoteRest(*this, q.data(), q.data() + q.size());
  }
};

constexpr std::size_t kAhead = 8;

// Asks for the memory a word points to, if any: a string apart or a container.
void prefetch(std::uint64_t word) {
  if (Storage::isTagged(word) && Storage::tag(word) >= Storage::kHeapString &&
      (word & Storage::kPayload) != 0) {
#if defined(__GNUC__)
    __builtin_prefetch(Storage::pointer<const char>(word & ~std::uint64_t{7}));
#endif
  }
}

template <class Out>
void emit(Out& out, const Value& root) {
  struct Frame {
    const Value* items;     // an array's
    const Member* members;  // an object's
    std::size_t size;
    std::size_t next;
  };
  // Grown by hand: the push is on the path of every container, and inline.
  std::vector<Frame> stack(32);
  std::size_t depth = 0;
  auto push = [&](const Frame& f) {
    if (depth == stack.size()) stack.resize(2 * depth);
    stack[depth++] = f;
  };
  // Writes a scalar or an empty container whole, or opens a container.
  auto open = [&](const Value& v) {
    const std::uint64_t& w = Storage::word(v);
    if (!Storage::isTagged(w)) {
      out.putNumber(std::bit_cast<double>(w));
      return;
    }
    switch (Storage::tag(w)) {
      case Storage::kLiteral:
        if (w == Storage::kNull) {
          out.put("null", 4);
        } else if (w == Storage::make(Storage::kLiteral, 2)) {
          out.put("true", 4);
        } else {
          out.put("false", 5);
        }
        return;
      case Storage::kArray:
        if ((w & Storage::kPayload) == 0) {
          out.put("[]", 2);
          return;
        }
        out.put('[');
        push({Storage::items(Storage::block(w)), nullptr, Storage::block(w)->count, 0});
        return;
      case Storage::kObject:
        if ((w & Storage::kPayload) == 0 || Storage::block(w)->count == 0) {
          out.put("{}", 2);
          return;
        }
        out.put('{');
        push({nullptr, Storage::members(Storage::block(w)), Storage::block(w)->count, 0});
        return;
      default:
        out.putString(w);
        return;
    }
  };
  open(root);
  while (depth != 0) {
    Frame& f = stack[depth - 1];
    if (f.next == f.size) {
      const bool object = f.members != nullptr;
      --depth;
      out.newline(depth);
      out.put(object ? '}' : ']');
      continue;
    }
    const std::size_t i = f.next++;
    if (i > 0) out.put(',');
    out.newline(depth);
    if (f.members) {
      // Members are in key order, their keys and values mostly in the order read: what
      // comes a few members on is fetched ahead, or a large object waits on memory for
      // each of them.
      if (i + kAhead < f.size) {
        const Member& ahead = f.members[i + kAhead];
        prefetch(Storage::keyWord(ahead));
        prefetch(Storage::word(ahead.value()));
      }
      const Member& m = f.members[i];
      out.putString(Storage::keyWord(m));
      out.put(": ", 2);
      open(m.value());  // may grow the stack: f is not used after this
    } else {
      if (i + kAhead < f.size) prefetch(Storage::word(f.items[i + kAhead]));
      open(f.items[i]);
    }
  }
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  Append a{out};
  a.putQuoted(s);
}

std::size_t writtenSize(const Value& v) {
  Count c{};
  emit(c, v);
  return c.n;
}

void write(const Value& v, std::size_t size, std::string& out) {
  const std::size_t at = out.size();
  std::size_t needed = 0;
  bool exhausted = false;
  auto fill = [&](char* data, std::size_t n) {
    // Nothing may be thrown from in here.
    try {
      Fill f{data + at, data + n};
      emit(f, v);
      needed = static_cast<std::size_t>(f.p - (data + at)) + f.over;
      if (f.over == 0) return at + needed;
    } catch (const std::bad_alloc&) {
      exhausted = true;
    }
    return at;
  };
  // Not resize: zeroing the room first would be one more pass over it.
  out.resize_and_overwrite(at + size, fill);
  // Too little room: once more, with what the first pass found.
  if (!exhausted && needed > size) out.resize_and_overwrite(at + needed, fill);
  if (exhausted) throw std::bad_alloc();
}

std::string write(const Value& v) {
  std::string out;
  write(v, writtenSize(v), out);
  return out;
}

}  // namespace json
