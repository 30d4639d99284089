// Tests of the number conversions on the cases where they are hard: the shortest closest
// digits of a double, and the nearest double to a literal, at the edges of the range too.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "json/number.h"

namespace {

std::uint64_t bitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

// Expected texts as std::to_chars's shortest digits give them.
TEST(JsonNumberText, ShortestClosestDigits) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      // Subnormals: of the one-digit candidates 3e-324 to 7e-324, 5e-324 lies closest.
      {0x0.0000000000001p-1022, "5e-324"},
      {0x0.0000000000002p-1022, "1e-323"},
      {0x0.0000000000003p-1022, "1.5e-323"},
      {0x0.0000000000005p-1022, "2.5e-323"},
      {0x0.fffffffffffffp-1022, "2.225073858507201e-308"},
      // Candidates right on an end of the interval that rounds to the double, as the search
      // counts it: the shorter 2.1e-322 on the lower end, the closer of the full-length
      // ones on the upper end.
      {0x0.000000000002bp-1022, "2.1e-322"},
      {0x1.00825d6c60d9bp-1020, "8.918000000000002e-308"},
      // Around the smallest normal double; at a power of two the gap below is half as wide.
      {0x1p-1022, "2.2250738585072014e-308"},
      {0x1.0000000000001p-1022, "2.225073858507202e-308"},
      {0x1.8p-1021, "6.675221575521604e-308"},
      {0x1p+1023, "8.98846567431158e+307"},
      {0x1.ffffffffffffep+1023, "1.7976931348623155e+308"},
      {0x1.fffffffffffffp+1023, "1.7976931348623157e+308"},
      {0x1.1ccf385ebc8ap+1023, "1e+308"},
      {0x1.52d02c7e14af6p+76, "1e+23"},
      // Integers: digit for digit below 2^53, shortest and zero-padded above.
      {0x1p+53, "9007199254740992"},
      {0x1.0000000000001p+53, "9007199254740994"},
      {0x1p+54, "18014398509481984"},
      {0x1p+60, "1152921504606847000"},
      {0x1p+63, "9223372036854776000"},
      {7, "7"},
      {-42, "-42"},
      {99, "99"},
      {99.5, "99.5"},
      {100, "100"},
      {1e15, "1000000000000000"},
      {299792458, "299792458"},
      {-0.0, "-0"},
      // Where plain notation ends: 1e-6 and below 1e21.
      {0x1.0c6f7a0b5ed8dp-20, "0.000001"},
      {0x1.0c6f7a0b5ed8cp-20, "9.999999999999997e-7"},
      {0x1p-20, "9.5367431640625e-7"},
      {0x1.b1ae4d6e2ef4fp+69, "999999999999999900000"},
      {0x1.b1ae4d6e2ef5p+69, "1e+21"},
      {0x1.b1ae4d6e2ef51p+69, "1.0000000000000001e+21"},
      {0x1.0c6f7a0b5ed8dp-21, "5e-7"},
      {0x1.92a737110e454p-20, "0.0000015"},
      {-0x1.01f31f46ed246p-13, "-0.000123"},
      {0x1.3333333333333p-2, "0.3"},
      {0x1.3333333333334p-2, "0.30000000000000004"},
      {0x1.5555555555555p-1, "0.6666666666666666"},
      {0x1.e240c9fbe76c9p+16, "123456.789"},
      {0x1.1666666666666p+2, "4.35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(json::formatNumber(c.in), c.want);
    EXPECT_EQ(json::formattedSize(c.in), std::string_view(c.want).size());
    std::string appended = "[";
    json::appendNumber(appended, c.in);
    EXPECT_EQ(appended, std::string("[") + c.want);
  }
}

struct ValueCase {
  std::string in;
  double want;
  bool outOfRange = false;
};

void expectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->in.size() > 80 ? c->in.substr(0, 40) + "..." + c->in.substr(c->in.size() - 30)
                                   : c->in);
    const json::LiteralValue got = json::numberValue(c->in);
    EXPECT_EQ(got.outOfRange, c->outOfRange);
    EXPECT_EQ(bitsOf(got.value), bitsOf(c->want)) << got.value << " for " << c->want;
  }
}

// Correct rounding where it is hard: on and next to halfway points, and at the edges of the
// range.
TEST(JsonNumberValue, NearestDouble) {
  const std::string minHalf =  // 2^-1075 exactly, halfway between 0 and the least subnormal
      "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593"
      "264991818081799618989828234772285886546332835517796989819938739800539093906315035659"
      "515570226392290858392449105184435931802849936536152500319370457678249219365623669863"
      "658480757001585769269903706311928279558551332927834338409351978015531246597263579574"
      "622766465272827220056374006485499977096599470454020828166226237857393450736339007967"
      "761930577506740176324673600968951340535537458516661134223766678604162159680461914467"
      "291840300530057530849048765391711386591646239524912623653881879636239373280423891018"
      "672348497668235089863388587925628302755995657524455507255189313690836254779186948667"
      "994968324049705821028513185451396213837722826145437693412532098591327667236328125";
  const std::string maxHalf =  // 2^1024 - 2^970, halfway between the largest double and 2^1024
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946"
      "649017977587207096330286416692887910946555547851940402630657488671505820681908902000"
      "708383676273854845817711531764475730270069855571366959622842914819860834936475292719"
      "074168444365510704342711559699508093042880177904174497792";
  const ValueCase cases[] = {
      {"0", 0},
      {"-0", -0.0},
      {"0.000e999", 0},
      {"-0e-5", -0.0},
      {"1", 1},
      {"12.5e1", 125},
      {"1E2", 100},
      {"0.1", 0x1.999999999999ap-4},
      {"123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
      // 2^53 + 1 is halfway between 2^53 and 2^53 + 2: to even, unless anything follows.
      {"9007199254740993", 0x1p+53},
      {"9007199254740993.000000000000000000000000001", 0x1.0000000000001p+53},
      {"9007199254740992.999999999999999999999999999", 0x1p+53},
      {"9007199254740995", 0x1.0000000000002p+53},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072012e-308", 0x1p-1022},
      {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062327e-324", 0},
      // 19 digits at the lowest decimal exponent there is a power for: above half the least
      // subnormal, so not cut off as zero.
      {"7574581888911152300e-342", 0x0.0000000000002p-1022},
      {minHalf + "e-324", 0},
      {minHalf + "0000000001e-324", 0x0.0000000000001p-1022},
      {"-" + minHalf + "1e-324", -0x0.0000000000001p-1022},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", 0, true},
      {maxHalf.substr(0, maxHalf.size() - 1) + "1", 0x1.fffffffffffffp+1023},
      {maxHalf, 0, true},
      {"-" + maxHalf, 0, true},
      {"1e309", 0, true},
      {"-1e400", 0, true},
  };
  expectValues(std::begin(cases), std::end(cases));
}

// The range is judged on the literal's exact decimal exponent, digits and exponent together,
// however long the digits or the exponent run.
TEST(JsonNumberValue, LongLiterals) {
  const std::string zeros(100001, '0');
  const ValueCase cases[] = {
      // About 1e-900009 and 1e900008.
      {"1" + zeros + "e-1000010", 0},
      {"-1" + zeros + "e-1000010", -0.0},
      {"0." + zeros + "1e1000010", 0, true},
      {"-0." + zeros + "1e1000010", 0, true},
      // Long digits whose exponents bring them back to ordinary sizes.
      {"1" + zeros + "e-100001", 1},
      {"0." + zeros + "1e100010", 1e8},
      {"0." + zeros + "15e100002", 1.5},
      {"1" + zeros + "e-99770", 1e231},
      {"1" + zeros + "e-99693", 1e308},
      {"1" + zeros + "e-99692", 0, true},
      {"0." + zeros + "1e99679", 1e-323},
      {"0." + zeros + "1e99678", 0},
      // Correct rounding far down a long mantissa: 2^53 + 1 is halfway to the next double.
      {"9007199254740993" + zeros + "e-100001", 0x1p+53},
      {"9007199254740993" + zeros + "1e-100002", 0x1.0000000000001p+53},
      {"9007199254740992" + std::string(100001, '9') + "e-100001", 0x1p+53},
      {"9007199254740993" + zeros, 0, true},
      // Exponents of any length.
      {"1e99999999999999999999999999999999", 0, true},
      {"1e-99999999999999999999999999999999", 0},
      {"0e99999999999999999999999999999999", 0},
      {"1" + zeros + "e-00000000000000000000000000100001", 1},
  };
  expectValues(std::begin(cases), std::end(cases));
}

}  // namespace
