// UTF-8/UTF-16 conversion of invalid input, quoting for messages, lower-casing and trimming.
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

TEST(Text, TrimTakesEveryUnicodeSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"y\xC2\xA0", "y"},                      // no-break space
      {"\xE3\x80\x80yes\xE3\x80\x80", "yes"},  // ideographic space
      // NEL, ogham, en quad, hair, line and paragraph separators, narrow and math spaces
      {"\xC2\x85"
       "\xE1\x9A\x80"
       "\xE2\x80\x80"
       "\xE2\x80\x8A"
       "\xE2\x80\xA8"
       "\xE2\x80\xA9"
       "\xE2\x80\xAF"
       "\xE2\x81\x9F"
       "y\v\f",
       "y"},
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},  // inside stays
      // Not white space: zero-width space, byte-order mark, bare bytes of a space's form.
      {"y\xE2\x80\x8B", "y\xE2\x80\x8B"},
      {"\xEF\xBB\xBFy", "\xEF\xBB\xBFy"},
      {"y\xA0", "y\xA0"},
      {"\xC2y", "\xC2y"},
      {"\xE2\x80\x80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::trimSpace(c.in), c.want);
  }
}

}  // namespace
