#include <gtest/gtest.h>

#include "text/quote.h"
#include "text/utf.h"

namespace {

TEST(Utf, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"abc", u"abc"},
      {"\xE2\x80\x94", u"\u2014"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xFF"
       "b",
       u"a\uFFFD"
       "b"},
      {"\xE2\x82", u"\uFFFD\uFFFD"},            // truncated: one per byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::toUtf16(c.in), c.want);
  }
}

TEST(Utf, LoneSurrogateFromUtf16BecomesReplacementCharacter) {
  EXPECT_EQ(text::fromUtf16(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(text::fromUtf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(Quote, EscapesLikeFlagMessages) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"maybe", R"("maybe")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\x", R"("C:\\x")"},
      {"a\tb\nc\x01", R"("a\tb\nc\x01")"},
      {"\x7f", R"("\x7f")"},
      {"\xFF", R"("\xff")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xC2\xA0", R"("\u00a0")"},
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::quote(c.in), c.want);
  }
}

TEST(Text, LowerAndTrim) {
  EXPECT_EQ(text::toLowerAscii("YeS"), "yes");
  EXPECT_EQ(text::trimSpace(" \t y \r\n"), "y");
  EXPECT_EQ(text::trimSpace("   "), "");
}

}  // namespace
