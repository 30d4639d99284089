// The number conversions of the settings file. Both directions work on 128-bit
// approximations of powers of ten. Text to double: the Clinger fast path, then an
// Eisel–Lemire style product with its error bound, and an exact big-integer comparison with
// the halfway point when that bound cannot decide. Double to text: Giulietti's Schubfach,
// which gives the shortest digits and, of those, the closest.
#include "json/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace json {

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

struct Pow10 {
  u64 hi, lo;
};

constexpr int kPow10Min = -342;
constexpr int kPow10Max = 324;
constexpr Pow10 kPow10[] = {
#include "json/pow10.inc"
};
static_assert(sizeof kPow10 / sizeof kPow10[0] == kPow10Max - kPow10Min + 1);

// floor(log2(10^q)) for |q| <= 1233, floor(log10(2^e)) and floor(log10(3/4 2^e)) for
// |e| <= 1100; scripts/gen_pow10.py checks them over the ranges used here.
constexpr int floorLog2Pow10(int q) { return (q * 1741647) >> 19; }
constexpr int floorLog10Pow2(int e) { return (e * 315653) >> 20; }
constexpr int floorLog10ThreeQuartersPow2(int e) { return (e * 315653 - 131237) >> 20; }

constexpr u64 kHiddenBit = u64{1} << 52;
constexpr u64 kFractionMask = kHiddenBit - 1;
constexpr u64 kSignBit = u64{1} << 63;

// ---- Text to double ----

// The significant digits of a literal: the integer and fraction digits run together.
struct Digits {
  const char* a;
  const char* aEnd;
  const char* b;
  const char* bEnd;

  bool empty() const { return a == aEnd && b == bEnd; }
  char next() {
    if (a == aEnd) {
      a = b;
      aEnd = bEnd;
      b = bEnd;
    }
    return *a++;
  }
};

void skipLeadingZeros(Digits& d) {
  while (!d.empty()) {
    if (d.a == d.aEnd) {
      d.a = d.b;
      d.aEnd = d.bEnd;
      d.b = d.bEnd;
    } else if (*d.a == '0') {
      ++d.a;
    } else {
      return;
    }
  }
}

// A literal's digits: the value is their first 19 (or all, when fewer) times 10^q, plus
// whatever the rest add when truncated.
struct Literal {
  Digits digits;
  int q;
  bool truncated;
};

// An unsigned integer of up to 96 32-bit limbs, least significant first: enough for 800
// digits, and for 5^1123 times a 54-bit number.
class BigInt {
 public:
  explicit BigInt(u64 v) {
    limbs_[0] = static_cast<u32>(v);
    limbs_[1] = static_cast<u32>(v >> 32);
    size_ = limbs_[1] != 0 ? 2 : 1;
  }

  void mulAdd(u32 m, u32 add) {
    u64 carry = add;
    for (int i = 0; i < size_; ++i) {
      const u64 p = u64{limbs_[i]} * m + carry;
      limbs_[i] = static_cast<u32>(p);
      carry = p >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<u32>(carry);
  }

  void mulPow5(long long e) {
    constexpr u32 kPow5_13 = 1220703125;  // 5^13
    for (; e >= 13; e -= 13) mulAdd(kPow5_13, 0);
    u32 m = 1;
    for (; e > 0; --e) m *= 5;
    mulAdd(m, 0);
  }

  void shiftLeft(long long bits) {
    const int words = static_cast<int>(bits / 32);
    const int rest = static_cast<int>(bits % 32);
    if (rest != 0) {
      u32 carry = 0;
      for (int i = 0; i < size_; ++i) {
        const u32 v = limbs_[i];
        limbs_[i] = (v << rest) | carry;
        carry = v >> (32 - rest);
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (words != 0) {
      for (int i = size_ - 1; i >= 0; --i) limbs_[i + words] = limbs_[i];
      for (int i = 0; i < words; ++i) limbs_[i] = 0;
      size_ += words;
    }
  }

  friend int compare(const BigInt& x, const BigInt& y) {
    if (x.size_ != y.size_) return x.size_ < y.size_ ? -1 : 1;
    for (int i = x.size_ - 1; i >= 0; --i) {
      if (x.limbs_[i] != y.limbs_[i]) return x.limbs_[i] < y.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  u32 limbs_[96] = {};
  int size_;
};

// More significant digits never matter: a halfway point between two doubles has at most
// 768 of them, so past this many only whether any further digit is nonzero counts.
constexpr long long kMaxDigits = 800;

// Whether the literal's value, its significant digits times 10^(point - digit count),
// lies below (-1), on (0) or above (1) the halfway point between m 2^e and (m + 1) 2^e.
int compareHalfway(Literal lit, u64 m, int e) {
  BigInt value(0);
  Digits& digits = lit.digits;
  skipLeadingZeros(digits);
  const long long count = (digits.aEnd - digits.a) + (digits.bEnd - digits.b);
  const long long point = lit.q + (lit.truncated ? 19 : count);  // 0.d1d2d3... 10^point
  const long long kept = count < kMaxDigits ? count : kMaxDigits;
  long long i = 0;
  for (; i + 9 <= kept; i += 9) {
    u32 chunk = 0;
    for (int j = 0; j < 9; ++j) chunk = chunk * 10 + static_cast<u32>(digits.next() - '0');
    value.mulAdd(1000000000, chunk);
  }
  for (; i < kept; ++i) value.mulAdd(10, static_cast<u32>(digits.next() - '0'));
  bool sticky = false;
  while (!sticky && !digits.empty()) sticky = digits.next() != '0';

  // value 10^exp10 against (2m + 1) 2^(e - 1): the powers of five go to one side, the
  // powers of two to the other.
  const long long exp10 = point - kept;
  BigInt halfway(2 * m + 1);
  if (exp10 >= 0) {
    value.mulPow5(exp10);
  } else {
    halfway.mulPow5(-exp10);
  }
  const long long shift = exp10 - (e - 1);
  if (shift >= 0) {
    value.shiftLeft(shift);
  } else {
    halfway.shiftLeft(-shift);
  }
  const int c = compare(value, halfway);
  return c != 0 ? c : sticky ? 1 : 0;
}

// floor(x / 2^r + 1/2), the rounding index of x at a grid of 2^r, from x's high word xh,
// for r = 64 + s with s >= 1.
u64 roundedIndex(u64 xh, int s) {
  if (s > 64) return 0;
  return ((xh >> (s - 1)) + 1) >> 1;
}

// Where a value of about A 2^f rounds, A having 127 or 128 bits with high word ah: the
// unit of the last significand bit is 2^e, and 2^(64 + s) in units of A (s >= 10).
struct Grid {
  int e;
  int s;
};

Grid gridOf(u64 ah, int f) {
  const int top = 126 + static_cast<int>(ah >> 63);
  Grid g{top + f - 52, top - 52 - 64};
  if (g.e < -1074) {
    g.s += -1074 - g.e;
    g.e = -1074;
  }
  return g;
}

// The double nearest to the literal, w 10^q and more when truncated, for w > 0 with at most
// 19 digits and q in [-342, 308]. Sets outOfRange when that double is infinite.
double nearest(u64 w, const Literal& lit, bool& outOfRange) {
  const bool truncated = lit.truncated;
  const int q = lit.q;
  // v = w 10^q is about A 2^f, A the top 128 bits of the normalized w times the table entry.
  const int lz = std::countl_zero(w);
  const u64 wn = w << lz;
  const Pow10& t = kPow10[q - kPow10Min];
  const int f = floorLog2Pow10(q) - 63 - lz;
  // A <= v < A + delta: the table entry is low by less than one, and the dropped digits
  // add less than one to w, delta = 3 + (entry / 2^64 + 1) 2^lz then. Its high word is at
  // most deltaHigh.
  const u64 deltaHigh = truncated ? ((t.hi >> 1) >> (63 - lz)) + 1 : 0;
  // The product with the entry's high word alone, P, gives A in [P, P + 2^64), which mostly
  // decides already: when all of [P - 1, P + 2^64 + delta] rounds alike.
  const u128 p = u128{wn} * t.hi;
  const u64 ph = static_cast<u64>(p >> 64);
  Grid g = gridOf(ph, f);
  const u64 bound = ph + 3 + deltaHigh;
  u64 m = roundedIndex(ph - 1, g.s);
  if (bound < ph || m != roundedIndex(bound, g.s)) {
    u128 delta = 3;
    if (truncated) delta += (u128{t.hi} + 1) << lz;
    const u128 a = p + ((u128{wn} * t.lo) >> 64);
    const u128 upper = a + delta;
    const u64 ah = static_cast<u64>(a >> 64);
    g = gridOf(ah, f);
    m = roundedIndex(static_cast<u64>((a - 1) >> 64), g.s);
    if (upper < a || m != roundedIndex(static_cast<u64>(upper >> 64), g.s)) {
      // A halfway point lies in reach (or on v, exactly): the answer is m or m + 1 with
      // m = floor(A / 2^r).
      m = g.s >= 64 ? 0 : ah >> g.s;
      const int c = compareHalfway(lit, m, g.e);
      if (c > 0 || (c == 0 && (m & 1) != 0)) ++m;
    }
  }
  int e = g.e;
  if (m == (u64{1} << 53)) {
    m >>= 1;
    ++e;
  }
  if (m < kHiddenBit) return std::bit_cast<double>(m);  // subnormal or zero, e is -1074
  if (e + 1075 >= 2047) {
    outOfRange = true;
    return 0;
  }
  return std::bit_cast<double>((static_cast<u64>(e + 1075) << 52) | (m & kFractionMask));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of eight ASCII digits in a little-endian word, the first in the lowest byte
// (Lemire's SWAR method).
u32 valueOfEight(u64 v) {
  v -= 0x3030303030303030u;
  v = v * 10 + (v >> 8);
  return static_cast<u32>((((v & 0x000000ff000000ffu) * 0x000f424000000064u) +
                           (((v >> 16) & 0x000000ff000000ffu) * 0x0000271000000001u)) >>
                          32);
}

// Reads the digits from p on into w (modulo 2^64 past 19 of them); returns their end.
const char* readDigits(const char* p, const char* end, u64& w) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      u64 v;
      std::memcpy(&v, p, 8);
      if ((((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u) != 0)
        break;
      w = w * 100000000 + valueOfEight(v);
      p += 8;
    }
  }
  for (; p != end && isDigit(*p); ++p) w = w * 10 + static_cast<u64>(*p - '0');
  return p;
}

// ---- Double to text ----

struct Decimal {
  u64 digits;
  int exp10;
};

// The inverses of the powers of five modulo 2^64, by Newton's iteration.
constexpr auto kInverse5 = [] {
  std::array<u64, 9> t{};
  u64 p = 1;
  for (std::size_t k = 0; k < t.size(); ++k) {
    u64 x = p;  // right to three bits for any odd p
    for (int i = 0; i < 5; ++i) x *= 2 - p * x;
    t[k] = x;
    p *= 5;
  }
  return t;
}();
static_assert(kInverse5[8] * 390625 == 1 && kInverse5[1] * 5 == 1);

// Round to odd of x g / 2^128, g the table entry plus one (so slightly above the power):
// the integer part, with the lowest bit set when a fraction remains.
u64 roundToOdd(const Pow10& t, u64 x) {
  const u64 glo = t.lo + 1;
  const u64 ghi = t.hi + (glo == 0 ? 1 : 0);
  const u128 lo = u128{glo} * x;
  const u128 mid = u128{ghi} * x + (lo >> 64);
  return static_cast<u64>(mid >> 64) | (static_cast<u64>(mid) != 0 ? 1 : 0);
}

// Whether a, positive and normal with binary exponent e2, is the double nearest to
// m / 10^j for some m below 2 10^14: d is then m 10^-j, trailing zeros left in. As every
// double keeps 15 digits, no other decimal of 15 digits or fewer rounds to a, so m is its
// shortest form. One scaling by a power of ten that leaves a below 2 10^14 shows it: most
// numbers in settings are such, and this costs a multiplication and a division.
bool shortDecimal(double a, int e2, Decimal& d) {
  // a < 2^(e2 + 1) < 2 10^(k + 1), k = floor(e2 log10 2)
  const int j = std::min(13 - floorLog10Pow2(e2), 22);
  if (j < 1) return false;
  const double t = a * kExactPow10[j];
  const auto m = static_cast<std::int64_t>(t + 0.5);
  if (static_cast<double>(m) / kExactPow10[j] != a) return false;
  d = {static_cast<u64>(m), -j};
  return true;
}

// The shortest digits that round to the finite, nonzero double of these bits, without
// trailing zeros; of several, the one closest to it (the even one on a tie).
Decimal shortest(u64 bits) {
  const u64 fraction = bits & kFractionMask;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  u64 c;
  int q;
  Decimal d;
  if (biased != 0) {
    c = fraction | kHiddenBit;
    q = biased - 1075;
    if (q <= 0 && q >= -52 && (c & ((u64{1} << -q) - 1)) == 0) {
      // An integer below 2^53: its own digits, trailing zeros and all, which are written
      // the same either way.
      return {c >> -q, 0};
    }
    if (shortDecimal(std::bit_cast<double>(bits & ~kSignBit), biased - 1023, d)) goto strip;
  } else {
    c = fraction;
    q = -1074;
  }
  {
    const bool even = (c & 1) == 0;
    // At a power of two the gap below is half the gap above.
    const bool closerBelow = fraction == 0 && biased > 1;
    const int k = closerBelow ? floorLog10ThreeQuartersPow2(q) : floorLog10Pow2(q);
    const int h = q + floorLog2Pow10(-k) + 1;
    const Pow10& g = kPow10[-k - kPow10Min];
    // Four times v, its lower and its upper rounding bound, times 10^-k.
    const u64 cb = c << 2;
    const u64 vb = roundToOdd(g, cb << h);
    const u64 vbl = roundToOdd(g, (cb - 2 + (closerBelow ? 1 : 0)) << h);
    const u64 vbr = roundToOdd(g, (cb + 2) << h);
    const u64 lower = vbl + (even ? 0 : 1);
    const u64 upper = vbr - (even ? 0 : 1);
    const u64 s = vb >> 2;
    if (s >= 10) {
      // One digit fewer: at most one of the two candidates lies within the bounds.
      const u64 sp = s / 10;
      const bool upIn = lower <= 40 * sp;
      const bool wpIn = 40 * sp + 40 <= upper;
      if (upIn != wpIn) {
        d = {sp + (wpIn ? 1 : 0), k + 1};
        goto strip;
      }
    }
    const bool uIn = lower <= 4 * s;
    const bool wIn = 4 * s + 4 <= upper;
    if (uIn != wIn) {
      d = {s + (wIn ? 1 : 0), k};
    } else {
      const u64 mid = 4 * s + 2;
      const bool up = vb > mid || (vb == mid && (s & 1) != 0);
      d = {s + (up ? 1 : 0), k};
    }
  }
strip:
  // Eight zeros at a time, then four, two and one. x is a multiple of 10^k exactly when
  // x 5^-k (mod 2^64) turned right by k bits is at most (2^64 - 1) / 10^k, and that is
  // then x / 10^k: a multiplication instead of a division.
  auto take = [&](u64 inverse, int k, u64 limit) {
    const u64 q = std::rotr(d.digits * inverse, k);
    if (q > limit) return false;
    d.digits = q;
    d.exp10 += k;
    return true;
  };
  while (take(kInverse5[8], 8, ~u64{0} / 100000000)) {
  }
  take(kInverse5[4], 4, ~u64{0} / 10000);
  take(kInverse5[2], 2, ~u64{0} / 100);
  take(kInverse5[1], 1, ~u64{0} / 10);
  return d;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the four decimal digits of x < 10^4, and the eight of x < 10^8, at p.
void writeFour(char* p, u32 x) {
  std::memcpy(p, kPairs + 2 * (x / 100), 2);
  std::memcpy(p + 2, kPairs + 2 * (x % 100), 2);
}

void writeEight(char* p, u32 x) {
  writeFour(p, x / 10000);
  writeFour(p + 4, x % 10000);
}

// Writes v's decimal digits so that they end at end, and up to eight bytes of zeros before
// them; returns where the digits begin.
char* writeDigits(char* end, u64 v) {
  while (v >= 100000000) {
    const u64 high = v / 100000000;
    end -= 8;
    writeEight(end, static_cast<u32>(v - high * 100000000));
    v = high;
  }
  // The last up to eight digits as eight, less the leading zeros.
  const u32 x = static_cast<u32>(v);
  writeEight(end - 8, x);
  const int count = 1 + (x >= 10) + (x >= 100) + (x >= 1000) + (x >= 10000) + (x >= 100000) +
                    (x >= 1000000) + (x >= 10000000);
  return end - count;
}

// Buffers are this large: room for the longest text, 25 bytes, and for the fixed-size
// copies below running past its end.
constexpr std::size_t kBufferSize = kNumberBuffer;

// The text of n in buf (kBufferSize bytes); returns its length.
std::size_t format(char* buf, double n) {
  const u64 bits = std::bit_cast<u64>(n);
  char* p = buf;
  if ((bits >> 63) != 0) *p++ = '-';
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    // Not a JSON number; the parser never makes one.
    std::memcpy(p, (bits & kFractionMask) != 0 ? "nan" : "inf", 3);
    return static_cast<std::size_t>(p + 3 - buf);
  }
  if ((bits << 1) == 0) {
    *p++ = '0';
    return static_cast<std::size_t>(p - buf);
  }
  // Integers below 100, the most common numbers, at once.
  const double a = std::bit_cast<double>(bits & ~kSignBit);
  if (a < 100 && a == static_cast<double>(static_cast<int>(a))) {
    const int v = static_cast<int>(a);
    if (v >= 10) {
      std::memcpy(p, kPairs + 2 * v, 2);
      p += 2;
    } else {
      *p++ = static_cast<char>('0' + v);
    }
    return static_cast<std::size_t>(p - buf);
  }
  const Decimal d = shortest(bits);
  // At most 17 digits, which end at digits + 24; 24 bytes are read from where they begin.
  char digits[48] = {};
  char* const end = digits + 24;
  const char* const begin = writeDigits(end, d.digits);
  const int count = static_cast<int>(end - begin);
  const int sci = d.exp10 + count - 1;  // exponent of the first digit
  if (sci >= -6 && sci <= 20) {
    if (d.exp10 >= 0) {
      // An integer: the digits padded with zeros.
      std::memcpy(p, begin, 24);
      std::memset(p + count, '0', 24);
      p += count + d.exp10;
    } else if (sci >= 0) {
      std::memcpy(p, begin, 24);
      p += sci + 1;
      *p++ = '.';
      std::memcpy(p, begin + sci + 1, 24);
      p += count - sci - 1;
    } else {
      std::memset(p, '0', 8);
      p[1] = '.';
      p += 1 - sci;
      std::memcpy(p, begin, 24);
      p += count;
    }
    return static_cast<std::size_t>(p - buf);
  }
  *p = begin[0];
  p[1] = '.';
  std::memcpy(p + 2, begin + 1, 24);
  p += count > 1 ? count + 1 : 1;
  *p++ = 'e';
  *p++ = sci < 0 ? '-' : '+';
  const u32 e = static_cast<u32>(sci < 0 ? -sci : sci);
  if (e >= 100) {
    *p++ = static_cast<char>('0' + e / 100);
    std::memcpy(p, kPairs + 2 * (e % 100), 2);
    p += 2;
  } else if (e >= 10) {
    std::memcpy(p, kPairs + 2 * e, 2);
    p += 2;
  } else {
    *p++ = static_cast<char>('0' + e);
  }
  return static_cast<std::size_t>(p - buf);
}

}  // namespace

LiteralValue numberValue(std::string_view literal) {
  LiteralValue result;
  const char* p = literal.data();
  const char* const end = p + literal.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // All digits go into w on the way, which is only kept when there are at most 19.
  u64 w = 0;
  const char* const intBegin = p;
  p = readDigits(p, end, w);
  const char* const intEnd = p;
  const char* fracBegin = p;
  if (p != end && *p == '.') {
    fracBegin = ++p;
    p = readDigits(p, end, w);
  }
  const char* const fracEnd = p;
  const long long fracLen = fracEnd - fracBegin;
  // The exponent, exact up to 10^19: beyond that only its sign matters, as no literal in
  // memory has that many digits.
  u64 exp = 0;
  bool expNegative = false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    const std::ptrdiff_t n = end - p;
    if (std::endian::native == std::endian::little && n >= 1 && n <= 4 &&
        end - literal.data() >= 4) {
      // Up to four digits at once, from the literal's last four bytes with the ones before
      // the digits read as zeros.
      u32 v;
      std::memcpy(&v, end - 4, 4);
      const u32 keep = ~u32{0} << (8 * (4 - n));
      v = ((v & keep) | (0x30303030u & ~keep)) - 0x30303030u;
      v = v * 10 + (v >> 8);
      exp = (((v & 0x00ff00ffu) * ((100u << 16) + 1)) >> 16) & 0xffffu;
    } else if (n <= 19) {
      for (; p != end; ++p) exp = exp * 10 + static_cast<u64>(*p - '0');
    } else {
      for (; p != end; ++p) {
        exp = exp >= 1000000000000000000u ? 10000000000000000000u
                                          : exp * 10 + static_cast<u64>(*p - '0');
      }
    }
  }
  const double zero = negative ? -0.0 : 0.0;

  Digits digits{intBegin, intEnd, fracBegin, fracEnd};
  int q;
  bool truncated = false;
  if ((intEnd - intBegin) + fracLen <= 19) {
    // w holds all digits: the value is w 10^(exp - fracLen).
    if (w == 0) {
      result.value = zero;
      return result;
    }
    if (exp <= 22 && w <= (u64{1} << 53)) {
      const int e10 = (expNegative ? -static_cast<int>(exp) : static_cast<int>(exp)) -
                      static_cast<int>(fracLen);
      if (e10 >= -22 && e10 <= 22) {
        const double v = exactProduct(w, e10);
        result.value = negative ? -v : v;
        return result;
      }
    }
    // Past 10^309 when q > 308, below 10^-324 when q < -342.
    const long long e10 =
        (exp > 400 ? 400 : static_cast<long long>(exp)) * (expNegative ? -1 : 1) - fracLen;
    if (e10 > 308) {
      result.outOfRange = true;
      return result;
    }
    if (e10 < -342) {
      result.value = zero;
      return result;
    }
    q = static_cast<int>(e10);
  } else {
    skipLeadingZeros(digits);
    if (digits.empty()) {
      result.value = zero;
      return result;
    }
    const long long count = (digits.aEnd - digits.a) + (digits.bEnd - digits.b);
    // The value is 0.d1d2d3... times 10^point, so it lies in [10^(point-1), 10^point).
    const i128 point = (expNegative ? -i128{exp} : i128{exp}) + count - fracLen;
    if (point > 309) {
      result.outOfRange = true;
      return result;
    }
    if (point < -323) {
      result.value = zero;
      return result;
    }
    truncated = count > 19;
    const long long taken = truncated ? 19 : count;
    Digits lead = digits;
    w = 0;
    for (long long i = 0; i < taken; ++i) w = w * 10 + static_cast<u64>(lead.next() - '0');
    q = static_cast<int>(point - taken);
  }
  const double v = nearest(w, Literal{digits, q, truncated}, result.outOfRange);
  result.value = result.outOfRange ? 0 : negative ? -v : v;
  return result;
}

void appendNumber(std::string& out, double n) {
  const std::size_t size = out.size();
  out.resize_and_overwrite(size + kBufferSize,
                           [&](char* p, std::size_t) { return size + format(p + size, n); });
}

std::string formatNumber(double n) {
  char buf[kBufferSize];
  return std::string(buf, format(buf, n));
}

std::size_t formatNumber(char* buf, double n) { return format(buf, n); }

// Without writing the text: its digits are counted.
std::size_t formattedSize(double n) {
  const u64 bits = std::bit_cast<u64>(n);
  const std::size_t sign = bits >> 63;
  if (((bits >> 52) & 0x7ff) == 0x7ff) return sign + 3;
  if ((bits << 1) == 0) return sign + 1;
  const Decimal d = shortest(bits);
  int count = 1;
  for (u64 v = d.digits; v >= 10; v /= 10) ++count;
  const int sci = d.exp10 + count - 1;
  if (sci >= -6 && sci <= 20) {
    if (d.exp10 >= 0) return sign + static_cast<std::size_t>(count + d.exp10);
    if (sci >= 0) return sign + static_cast<std::size_t>(count + 1);
    return sign + static_cast<std::size_t>(1 - sci + count);
  }
  const int e = sci < 0 ? -sci : sci;
  const int exponent = e >= 100 ? 3 : e >= 10 ? 2 : 1;
  return sign + static_cast<std::size_t>((count > 1 ? count + 1 : 1) + 2 + exponent);
}

}  // namespace json
