#include "json/number.h"

#include <charconv>
#include <cmath>

namespace json {

LiteralValue numberValue(std::string_view literal) {
  LiteralValue result;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), result.value);
  if (ec != std::errc::result_out_of_range) return result;
  // Too small to represent reads as zero; too large is refused.
  const bool negative = literal.front() == '-';
  std::string_view digits = negative ? literal.substr(1) : literal;
  long magnitude = 0;  // decimal exponent of the first significant digit
  std::size_t epos = digits.find_first_of("eE");
  std::string_view mantissa = digits.substr(0, epos);
  long exp10 = 0;
  if (epos != std::string_view::npos) {
    std::string_view e = digits.substr(epos + 1);
    bool eneg = !e.empty() && e.front() == '-';
    if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
    for (char c : e) exp10 = exp10 > 100000 ? exp10 : exp10 * 10 + (c - '0');
    if (eneg) exp10 = -exp10;
  }
  std::size_t dot = mantissa.find('.');
  std::size_t intLen = dot == std::string_view::npos ? mantissa.size() : dot;
  std::size_t firstNonZero = mantissa.find_first_not_of("0.");
  if (firstNonZero == std::string_view::npos) {
    magnitude = -1;
  } else if (firstNonZero < intLen) {
    magnitude = static_cast<long>(intLen - firstNonZero) - 1;
  } else {
    magnitude = -static_cast<long>(firstNonZero - intLen);
  }
  if (magnitude + exp10 >= 0) {
    result.value = 0;
    result.outOfRange = true;
  } else {
    result.value = negative ? -0.0 : 0.0;
  }
  return result;
}

void appendNumber(std::string& out, double n) { out += formatNumber(n); }

std::string formatNumber(double n) {
  // The shortest digits that read back as n, from the scientific form: "-1.25e+20".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  const double a = std::fabs(n);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // "1e-07" is written "1e-7".
    const std::size_t len = s.size();
    if (len >= 4 && s[len - 4] == 'e' && s[len - 3] == '-' && s[len - 2] == '0')
      s.erase(len - 2, 1);
    return s;
  }
  // Plain notation from those digits, padded with zeros rather than more digits.
  const bool negative = s[0] == '-';
  const std::size_t e = s.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (s[i] != '.') digits += s[i];
  }
  const int exp = std::stoi(s.substr(e + 1));
  std::string out = negative ? "-" : "";
  if (a == 0) return out + "0";
  if (exp >= 0) {
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) return out + digits + std::string(intLen - digits.size(), '0');
    return out + digits.substr(0, intLen) + "." + digits.substr(intLen);
  }
  return out + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
}

}  // namespace json
