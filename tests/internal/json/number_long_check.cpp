// The long check of the JSON number conversions: at least 10^8 doubles formatted by
// json::formatNumber against std::to_chars (its shortest scientific digits, laid out the
// way the settings file writes numbers; json::formattedSize must give the same length), and
// at least 10^8 literals read by json::numberValue against std::from_chars. Every formatted
// number must also read back as the same double. The default test run has a sample of it
// (number_long_check 1), the native-long run all of it.
//
//   number_long_check [millions]   (default 100 of each; exits 1 on any mismatch)
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/number.h"

namespace {

using u64 = std::uint64_t;

u64 bitsOf(double d) { return std::bit_cast<u64>(d); }
double fromBits(u64 b) { return std::bit_cast<double>(b); }

// The reference text: std::to_chars's shortest scientific form, written in plain notation
// for magnitudes in [1e-6, 1e21) and with the exponent's leading zeros dropped otherwise.
std::string referenceText(double n) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  const std::string s(buf, r.ptr);
  const double a = std::fabs(n);
  const bool negative = s[0] == '-';
  const std::size_t e = s.find('e');
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  std::string out = negative ? "-" : "";
  if (a == 0) return out + "0";
  if (a < 1e-6 || a >= 1e21) {
    out += s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    out += exp < 0 ? "e-" : "e+";
    return out + std::to_string(exp < 0 ? -exp : exp);
  }
  if (exp >= 0) {
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) return out + digits + std::string(intLen - digits.size(), '0');
    return out + digits.substr(0, intLen) + "." + digits.substr(intLen);
  }
  return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
}

struct Expected {
  double value;
  bool outOfRange;
};

// std::from_chars; when it reports the range exceeded, strtod tells overflow (infinity)
// from underflow (zero or a subnormal of the literal's sign).
Expected referenceValue(const std::string& s) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return {v, false};
  if (r.ec != std::errc::result_out_of_range) {
    std::fprintf(stderr, "reference cannot read %s\n", s.c_str());
    std::abort();
  }
  const double t = std::strtod(s.c_str(), nullptr);
  if (std::isinf(t)) return {0, true};
  return {t, false};
}

struct Tally {
  std::atomic<u64> count{0};
  std::atomic<u64> mismatches{0};
};

std::mutex reportLock;

void report(const char* what, const std::string& detail) {
  std::lock_guard<std::mutex> lock(reportLock);
  std::fprintf(stderr, "MISMATCH %s: %s\n", what, detail.c_str());
}

void checkDouble(double d, Tally& t) {
  const std::string got = json::formatNumber(d);
  const std::string want = referenceText(d);
  ++t.count;
  if (got != want) {
    if (t.mismatches++ < 20) report("format", want + " written " + got);
    return;
  }
  if (json::formattedSize(d) != got.size()) {
    if (t.mismatches++ < 20) report("length", got);
    return;
  }
  const json::LiteralValue back = json::numberValue(got);
  if (back.outOfRange || bitsOf(back.value) != bitsOf(d)) {
    if (t.mismatches++ < 20) report("round trip", got);
  }
}

void checkLiteral(const std::string& s, Tally& t) {
  const Expected want = referenceValue(s);
  const json::LiteralValue got = json::numberValue(s);
  ++t.count;
  if (got.outOfRange != want.outOfRange ||
      (!want.outOfRange && bitsOf(got.value) != bitsOf(want.value))) {
    if (t.mismatches++ < 20) {
      char buf[128];
      std::snprintf(buf, sizeof buf, " read %.17g%s, expected %.17g%s", got.value,
                    got.outOfRange ? " (out of range)" : "", want.value,
                    want.outOfRange ? " (out of range)" : "");
      report("value", (s.size() > 200 ? s.substr(0, 200) + "..." : s) + buf);
    }
  }
}

// ---- Doubles ----

double randomFinite(std::mt19937_64& rng) {
  while (true) {
    const double d = fromBits(rng());
    if (std::isfinite(d)) return d;
  }
}

double signed_(std::mt19937_64& rng, double d) { return (rng() & 1) != 0 ? -d : d; }

std::string randomDigits(std::mt19937_64& rng, int n) {
  std::string s;
  s += static_cast<char>('1' + rng() % 9);
  for (int i = 1; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// A double per index in [begin, end) of a family.
using DoubleFamily = std::function<void(u64 begin, u64 end, Tally&)>;

void randomBits(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 7919 + 1);
  for (u64 i = begin; i < end; ++i) checkDouble(randomFinite(rng), t);
}

// The double nearest to each power of ten from 1e-324 to 1e308 and 2000 neighbours on each
// side (of both signs).
void powersOfTen(u64 begin, u64 end, Tally& t) {
  constexpr u64 kSide = 2000;
  for (u64 i = begin; i < end; ++i) {
    const long k = -324 + static_cast<long>(i / (2 * kSide + 1));
    const long off = static_cast<long>(i % (2 * kSide + 1)) - static_cast<long>(kSide);
    const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    const long long b = static_cast<long long>(bitsOf(p)) + off;
    if (b <= 0 || b >= 0x7ff0000000000000LL) continue;
    checkDouble(fromBits(static_cast<u64>(b)), t);
    checkDouble(-fromBits(static_cast<u64>(b)), t);
  }
}

// The 1000 lowest and highest significands of every binade, subnormals included.
void binades(u64 begin, u64 end, Tally& t) {
  constexpr u64 kEach = 1000;
  for (u64 i = begin; i < end; ++i) {
    const u64 exponent = i / (2 * kEach);
    const u64 j = i % (2 * kEach);
    const u64 fraction = j < kEach ? j : (u64{1} << 52) - (2 * kEach - j);
    const u64 b = (exponent << 52) | fraction;
    if (b == 0) continue;
    checkDouble(fromBits(b), t);
  }
}

// The smallest subnormals one by one, then random ones.
void subnormals(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 31 + 7);
  for (u64 i = begin; i < end; ++i) {
    const u64 b = i < 4000000 ? i + 1 : rng() & ((u64{1} << 52) - 1);
    if (b == 0) continue;
    checkDouble(signed_(rng, fromBits(b)), t);
  }
}

// Down from the largest double, and around the smallest normal one.
void extremes(u64 begin, u64 end, Tally& t) {
  for (u64 i = begin; i < end; ++i) {
    const u64 max = bitsOf(1.7976931348623157e308);
    const u64 minNormal = u64{1} << 52;
    const u64 b = (i & 1) != 0 ? max - i / 2 : minNormal - 500000 + i / 2;
    checkDouble(fromBits(b), t);
  }
}

// Doubles read from short decimals: their shortest form is mostly those digits.
void shortDecimals(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 104729 + 3);
  for (u64 i = begin; i < end; ++i) {
    const int n = 1 + static_cast<int>(rng() % 17);
    const int e = -330 + static_cast<int>(rng() % 640);
    const std::string s = randomDigits(rng, n) + "e" + std::to_string(e);
    const double d = std::strtod(s.c_str(), nullptr);
    if (!std::isfinite(d) || d == 0) continue;
    checkDouble(signed_(rng, d), t);
  }
}

// Integers: below 2^53 (written digit for digit) and across the whole 64-bit range.
void integers(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 15485863 + 5);
  for (u64 i = begin; i < end; ++i) {
    const u64 r = rng();
    const double d = (i & 1) != 0 ? static_cast<double>(r >> (rng() % 64))
                                  : static_cast<double>(r & ((u64{1} << 53) - 1));
    checkDouble(signed_(rng, d), t);
  }
}

// ---- Literals ----

// A mantissa of the digits with the decimal point at a random place (or none).
std::string placePoint(std::mt19937_64& rng, std::string digits) {
  const std::size_t n = digits.size();
  switch (rng() % 4) {
    case 0:
      return digits;
    case 1:
      return "0." + std::string(rng() % 8, '0') + digits;
    default: {
      const std::size_t at = 1 + rng() % n;
      if (at == n) return digits;
      return digits.substr(0, at) + "." + digits.substr(at);
    }
  }
}

// The exponent that puts the first digit of the mantissa at 10^target.
long exponentFor(const std::string& mantissa, long target) {
  const std::size_t dot = mantissa.find('.');
  long intLen = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot);
  long lead;  // exponent of the first nonzero digit as written
  if (mantissa[0] != '0') {
    lead = intLen - 1;
  } else {
    lead = -static_cast<long>(mantissa.find_first_not_of("0.") - dot);
  }
  return target - lead;
}

std::string withExponent(std::mt19937_64& rng, const std::string& mantissa, long target) {
  const long e = exponentFor(mantissa, target);
  std::string s = (rng() & 1) != 0 ? "-" : "";
  s += mantissa;
  if (e != 0 || (rng() & 3) == 0) {
    s += (rng() & 1) != 0 ? "e" : "E";
    if (e >= 0 && (rng() & 1) != 0) s += "+";
    s += std::to_string(e);
  }
  return s;
}

using LiteralFamily = std::function<void(u64 begin, u64 end, Tally&)>;

// Random digits of the given length range, magnitudes from 1e-330 to 1e310.
LiteralFamily digitsOf(int minLen, int maxLen) {
  return [=](u64 begin, u64 end, Tally& t) {
    std::mt19937_64 rng(begin * 2654435761u + static_cast<u64>(minLen));
    for (u64 i = begin; i < end; ++i) {
      const int n = minLen + static_cast<int>(rng() % static_cast<u64>(maxLen - minLen + 1));
      const std::string m = placePoint(rng, randomDigits(rng, n));
      long target = -330 + static_cast<long>(rng() % 640);
      if ((rng() & 3) == 0) target = -25 + static_cast<long>(rng() % 50);  // the usual range
      checkLiteral(withExponent(rng, m, target), t);
    }
  };
}

// The exact decimal expansion of the halfway point between a random double and the next,
// and decimals just below and above it, in full and cut to 17 to 25 digits. Long double
// holds the halfway point exactly, and printf writes its exact digits.
void halfway(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 40503 + 11);
  char buf[1200];
  for (u64 i = begin; i < end; i += 6) {
    u64 b = rng() % 0x7fefffffffffffffULL;
    if ((i & 7) == 0) b &= (u64{1} << 52) - 1;   // subnormal
    if ((i & 7) == 1) b = (rng() % 2046) << 52;  // a power of two
    const long double lo = fromBits(b);
    const long double hi = fromBits(b + 1);
    const long double mid = (lo + hi) / 2;
    std::snprintf(buf, sizeof buf, "%.800Le", mid);
    std::string s = buf;
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    const std::string exp = s.substr(e);
    const std::size_t last = mant.find_last_not_of('0');
    mant.erase(last + 1);
    if (mant.back() == '.') mant.pop_back();
    if (mant.find('.') == std::string::npos) mant += '.';
    std::string below = mant;
    std::size_t k = below.size() - 1;
    while (below[k] == '0' || below[k] == '.') --k;
    below[k] = static_cast<char>(below[k] - 1);
    below += "999999";
    const std::string above = mant + "0000001";
    if (mant.back() == '.') mant.pop_back();
    checkLiteral(mant + exp, t);
    checkLiteral(below + exp, t);
    checkLiteral(above + exp, t);
    const std::size_t cut = std::min(mant.size(), static_cast<std::size_t>(18 + rng() % 9));
    checkLiteral(mant.substr(0, cut) + exp, t);
    checkLiteral(below.substr(0, std::min(below.size(), cut)) + exp, t);
    checkLiteral(mant.substr(0, cut) + "1" + exp, t);
  }
}

// Exponents far beyond the range, up to 25 digits, with mantissas of any size.
void bigExponents(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 97 + 13);
  for (u64 i = begin; i < end; ++i) {
    const std::string m = placePoint(rng, randomDigits(rng, 1 + static_cast<int>(rng() % 30)));
    std::string e;
    switch (rng() % 3) {
      case 0:
        e = std::to_string(300 + rng() % 100);
        break;
      case 1:
        e = std::to_string(rng() % 2000000);
        break;
      default:
        e = randomDigits(rng, 10 + static_cast<int>(rng() % 16));
        break;
    }
    const char* sign = (rng() & 1) != 0 ? "-" : (rng() & 1) != 0 ? "+" : "";
    checkLiteral(m + "e" + sign + e, t);
  }
}

// Around the largest double and the halfway point to 2^1024, and through the subnormals.
void boundaries(u64 begin, u64 end, Tally& t) {
  std::mt19937_64 rng(begin * 1299709 + 17);
  static const char* const kPrefixes[] = {"17976931348623157", "179769313486231580793728971405",
                                          "17976931348623158", "2225073858507201",
                                          "22250738585072014", "49406564584124654",
                                          "24703282292062327", "1"};
  static const int kExp[] = {308, 308, 308, -308, -308, -324, -324, -324};
  for (u64 i = begin; i < end; ++i) {
    const std::size_t which = rng() % 8;
    std::string m = kPrefixes[which];
    m += randomDigits(rng, 1 + static_cast<int>(rng() % 25)).substr(rng() % 2);
    m = m.substr(0, 1) + "." + m.substr(1);
    const long e = kExp[which] + (which == 7 ? static_cast<long>(rng() % 20) - 10 : 0);
    std::string s = (rng() & 1) != 0 ? "-" : "";
    checkLiteral(s + m + "e" + std::to_string(e), t);
  }
}

struct Job {
  const char* name;
  std::function<void(u64, u64, Tally&)> run;
  u64 size;
};

u64 runJobs(const char* kind, const std::vector<Job>& jobs) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  u64 total = 0;
  u64 bad = 0;
  for (const Job& job : jobs) {
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    constexpr u64 kChunk = 100000;
    std::atomic<u64> next{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        for (u64 b; (b = next.fetch_add(kChunk)) < job.size;) {
          job.run(b, std::min(job.size, b + kChunk), tally);
        }
      });
    }
    for (auto& th : pool) th.join();
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-8s %-28s %12llu checked %6llu mismatches %7.1f s\n", kind, job.name,
                static_cast<unsigned long long>(tally.count.load()),
                static_cast<unsigned long long>(tally.mismatches.load()), secs);
    std::fflush(stdout);
    total += tally.count;
    bad += tally.mismatches;
  }
  std::printf("%-8s %-28s %12llu checked %6llu mismatches\n", kind, "all",
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(bad));
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  const u64 millions = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const u64 m = millions * 1000000;
  const auto start = std::chrono::steady_clock::now();
  // The fixed families come first; random ones fill up to the total.
  const u64 powers = 633 * 4001;  // twice that many doubles, with both signs
  const u64 binadeCount = 2047 * 2000;
  const u64 subnormalCount = m / 20;
  const u64 extremeCount = 1000000;
  const u64 shortCount = m / 5;
  const u64 integerCount = m / 20;
  const u64 fixed =
      2 * powers + binadeCount + subnormalCount + extremeCount + shortCount + integerCount;
  const std::vector<Job> doubles = {
      {"powers of ten and neighbours", powersOfTen, powers},
      {"binade boundaries", binades, binadeCount},
      {"subnormals", subnormals, subnormalCount},
      {"largest and smallest", extremes, extremeCount},
      {"short decimals", shortDecimals, shortCount},
      {"integers", integers, integerCount},
      {"random bit patterns", randomBits, m > fixed ? m - fixed + m / 100 : m / 100},
  };
  const std::vector<Job> literals = {
      {"1 to 15 digits", digitsOf(1, 15), m * 40 / 100},
      {"16 to 19 digits", digitsOf(16, 19), m * 15 / 100},
      {"20 to 40 digits", digitsOf(20, 40), m * 15 / 100},
      {"41 to 1000 digits", digitsOf(41, 1000), m / 100},
      {"halfway and near it", halfway, m * 12 / 100},
      {"big exponents", bigExponents, m * 8 / 100},
      {"range boundaries", boundaries, m * 10 / 100},
  };
  u64 bad = runJobs("double", doubles);
  bad += runJobs("literal", literals);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s in %.1f s\n", bad == 0 ? "all match" : "MISMATCHES", secs);
  return bad == 0 ? 0 : 1;
}
