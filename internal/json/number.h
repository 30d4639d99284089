// Numbers of the settings file: the value of a literal and the shortest text of a value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

struct LiteralValue {
  double value = 0;
  // The magnitude is too large for a double; value is then 0.
  bool outOfRange = false;
};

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
