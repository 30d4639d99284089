// Numbers of the settings file: the value of a literal and the shortest text of a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json {

struct LiteralValue {
  double value = 0;
  // The magnitude is too large for a double; value is then 0.
  bool outOfRange = false;
};

inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// w 10^q for w <= 2^53 and |q| <= 22 (Clinger): both factors are exact doubles, so the one
// rounding of the product or quotient is the correct one. The reader uses it for the short
// literals it has just scanned.
inline double exactProduct(std::uint64_t w, int q) {
  const double d = static_cast<double>(w);
  return q >= 0 ? d * kExactPow10[q] : d / kExactPow10[-q];
}

// The double nearest to literal, which has the JSON number syntax. A magnitude too small
// to represent reads as zero of the literal's sign.
LiteralValue numberValue(std::string_view literal);

// Appends the shortest text that reads back as the same double; exponent form below 1e-6
// and from 1e21 on.
void appendNumber(std::string& out, double n);

// appendNumber into a string of its own.
std::string formatNumber(double n);

// The same text into buf, which has room for kNumberBuffer bytes; returns its length.
inline constexpr std::size_t kNumberBuffer = 64;
std::size_t formatNumber(char* buf, double n);

// The length of that text.
std::size_t formattedSize(double n);

}  // namespace json
