// Tests of the JSON codec: what the reader accepts and refuses with which message, how it
// decodes strings and handles repeated keys and deep nesting, and what the writer writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "json/json.h"

namespace {

std::string rewrite(std::string_view in) {
  auto v = json::parse(in);
  if (!v) return "ERROR: " + v.error().message;
  return json::write(*v);
}

// The reader either reads a view of the text or takes the text and decodes over it; both
// must give the same.
enum class Source { View, Taken };
constexpr Source kSources[] = {Source::View, Source::Taken};

base::Expected<json::Value, json::ParseError> parseFrom(Source s, const std::string& in) {
  return s == Source::View ? json::parse(std::string_view(in)) : json::parse(std::string(in));
}

const char* sourceName(Source s) { return s == Source::View ? "view" : "taken"; }

TEST(JsonNumbers, ShortestRoundTripForm) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {3, "3"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {123456789012345678901.0, "123456789012345680000"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 rounds to 2^53
      {0.1, "0.1"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {-2.5e-8, "-2.5e-8"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(json::formatNumber(c.in), c.want);
  }
}

TEST(JsonStrings, WriterEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a href=x>&amp;", R"("\u003ca href=x\u003e\u0026amp;")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"bad\xFF", R"("bad\ufffd")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7f", "\"caf\xC3\xA9 \xF0\x9F\x98\x80 \x7f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    json::appendQuoted(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonWrite, IndentedSortedAndNested) {
  EXPECT_EQ(rewrite(R"({"b":1,"a":{"z":[],"y":{}},"c":[1,"x",null,true,false,{"k":[[]]}]})"),
            "{\n"
            "  \"a\": {\n"
            "    \"y\": {},\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"b\": 1,\n"
            "  \"c\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    null,\n"
            "    true,\n"
            "    false,\n"
            "    {\n"
            "      \"k\": [\n"
            "        []\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(rewrite("{}"), "{}");
  EXPECT_EQ(rewrite(" [ ] "), "[]");
}

TEST(JsonWrite, KeysInByteOrderEscapedToo) {
  // "Z" < "a" < "é" (0xC3) < "😀" (0xF0); "<" sorts by its raw byte, then is escaped.
  EXPECT_EQ(
      rewrite("{\"\xF0\x9F\x98\x80\":1,\"\xC3\xA9\":2,\"a\":3,\"Z\":4,\"<\":5,\"\\u0041\":6}"),
      "{\n  \"\\u003c\": 5,\n  \"A\": 6,\n  \"Z\": 4,\n  \"a\": 3,\n  \"\xC3\xA9\": 2,\n"
      "  \"\xF0\x9F\x98\x80\": 1\n}");
}

// The text appended with the size measured before, as the settings rewrite does; a size
// that is off, either way, still gives the same text.
TEST(JsonWrite, AppendsWithTheMeasuredSize) {
  auto v = json::parse(R"({"n":[0.1,-2.5e-300,12345678901234567890],"s":"<\u2028>","t":true})");
  ASSERT_TRUE(v);
  const std::string want = json::write(*v);
  const std::size_t size = json::writtenSize(*v);
  EXPECT_EQ(size, want.size());
  for (const std::size_t given : {size, size - 1, size + 1, std::size_t{0}}) {
    SCOPED_TRACE(given);
    std::string out = "head:";
    json::write(*v, given, out);
    EXPECT_EQ(out, "head:" + want);
  }
}

TEST(JsonParse, LaterDuplicateKeyWins) {
  EXPECT_EQ(rewrite(R"({"a":1,"b":2,"a":{"x":3}})"),
            "{\n  \"a\": {\n    \"x\": 3\n  },\n  \"b\": 2\n}");
}

// A hundred keys, a dozen of them given again here and there: the last value of each key
// wins, whether the object is read or built, however its members are sorted.
TEST(JsonParse, LaterDuplicateKeyWinsInALargeObject) {
  auto text = [](std::string prefix, int n) { return prefix.append(std::to_string(n)); };
  std::vector<std::pair<std::string, std::string>> all;
  for (int i = 0; i < 100; ++i) all.emplace_back(text("key", i), text("v", i));
  for (int r = 0; r < 12; ++r) {
    all.insert(all.begin() + static_cast<long>((r * 9 + 5) % all.size()),
               {text("key", (r * 37) % 100), text("again", r)});
  }
  std::map<std::string, std::string> want;
  std::string doc = "{";
  std::vector<std::pair<std::string, json::Value>> built;
  for (const auto& [k, v] : all) {
    want[k] = v;
    if (doc.size() > 1) doc += ',';
    doc += '"';
    doc += k;
    doc += "\":\"";
    doc += v;
    doc += '"';
    built.emplace_back(k, json::Value(v));
  }
  doc += "}";
  auto parsed = json::parseObject(doc);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const json::Value made = json::Value::object(std::move(built));
  for (const json::Value* v : {static_cast<const json::Value*>(&*parsed), &made}) {
    SCOPED_TRACE(v == &made ? "built" : "parsed");
    ASSERT_EQ(v->members().size(), want.size());
    std::size_t i = 0;
    for (const auto& [k, value] : want) {
      SCOPED_TRACE(k);
      EXPECT_EQ(v->members()[i].key(), k);
      EXPECT_EQ(v->members()[i].value().string(), value);
      ++i;
    }
  }
}

// Two keys in turn, each with nested arrays and objects of changing sizes: the blocks of
// each earlier value are used again for later ones, and neither the last values nor a
// member read before them are touched by that.
TEST(JsonParse, RepeatedKeysInTurnKeepTheLastValues) {
  auto value = [](int round) {
    const std::string n = std::to_string(round);
    // Up to five arrays of one to five numbers.
    std::string a = "[";
    for (int i = 0; i <= round % 5; ++i) {
      a += i > 0 ? ",[" : "[";
      for (int j = 0; j <= (round + i) % 5; ++j) a += (j > 0 ? "," : "") + n;
      a += "]";
    }
    a += "]";
    const std::string b =
        "{\"n\":" + n + ",\"s\":\"string number " + n +
        "\",\"l\":" + (round % 2 != 0 ? "[" + n + "," + n + "]" : "{\"deep\":[" + n + "]}") + "}";
    return std::pair{a, b};
  };
  const std::string keep = R"("keep":[[1,2],{"k":[3],"s":"kept string"}])";
  std::string doc = "{\"outer\":{" + keep;
  for (int round = 0; round < 60; ++round) {
    const auto [a, b] = value(round);
    doc += ",\"a\":" + a + ",\"b\":" + b;
  }
  doc += "}}";
  const auto [a, b] = value(59);
  const std::string want = rewrite("{\"outer\":{" + keep + ",\"a\":" + a + ",\"b\":" + b + "}}");
  ASSERT_EQ(want.find("ERROR"), std::string::npos) << want;
  for (Source from : kSources) {
    SCOPED_TRACE(sourceName(from));
    auto v = parseFrom(from, doc);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(json::write(*v), want);
  }
}

// Thousands of keys that share long prefixes, hold NUL bytes, are prefixes of one another
// or differ only far in: members come out in byte order, each key once with its last value.
TEST(JsonParse, LargeObjectsInByteOrder) {
  const char* const parts[] = {"a", "b", "\\u0000", "\xC3\xA9", "zz"};
  const char* const decoded[] = {"a", "b", std::string_view("\0", 1).data(), "\xC3\xA9", "zz"};
  const std::size_t decodedSize[] = {1, 1, 1, 2, 2};
  for (const std::string prefix : {"", "settings.editor.", "0123456789"}) {
    SCOPED_TRACE("prefix '" + prefix + "'");
    std::map<std::string, int> want;
    std::string doc = "{";
    std::uint32_t r = 99;
    for (int i = 0; i < 4000; ++i) {
      std::string text = prefix, key = prefix;
      r = r * 1103515245u + 12345u;
      const unsigned length = (r >> 16) % 24;
      for (unsigned k = 0; k < length; ++k) {
        r = r * 1103515245u + 12345u;
        const unsigned pick = (r >> 16) % 5;
        text += parts[pick];
        key.append(decoded[pick], decodedSize[pick]);
      }
      want[key] = i;
      if (i > 0) doc += ',';
      doc += "\"" + text + "\":" + std::to_string(i);
    }
    doc += "}";
    for (Source from : kSources) {
      SCOPED_TRACE(sourceName(from));
      auto v = parseFrom(from, doc);
      ASSERT_TRUE(v) << v.error().message;
      ASSERT_EQ(v->members().size(), want.size());
      std::size_t i = 0;
      for (const auto& [key, value] : want) {
        ASSERT_EQ(v->members()[i].key(), key) << "member " << i;
        EXPECT_EQ(v->members()[i].value().number(), value);
        ++i;
      }
    }
  }
}

TEST(JsonParse, StringDecoding) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"(["\u00e9\/\"\\"])", "\xC3\xA9/\"\\"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\ud83d"])", "\xEF\xBF\xBD"},    // lone high surrogate
      {R"(["\ude00x"])", "\xEF\xBF\xBDx"},  // lone low surrogate
      {R"(["\ud83d\u0041"])",
       "\xEF\xBF\xBD"
       "A"},  // high then no low: both kept apart
      {"[\"a\xFF\xFE"
       "b\"]",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},  // invalid bytes, one each
  };
  for (const auto& c : cases) {
    for (Source from : kSources) {
      SCOPED_TRACE(c.in + " " + sourceName(from));
      auto v = parseFrom(from, c.in);
      ASSERT_TRUE(v) << v.error().message;
      ASSERT_EQ(v->elements().size(), 1u);
      EXPECT_EQ(v->elements()[0].string(), c.want);
    }
  }
}

TEST(JsonParse, NumbersAndRange) {
  auto v = json::parse("[0, -0, 1e-400, -1e-400, 12.5e1, 1E2]");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->elements()[2].number(), 0.0);
  EXPECT_TRUE(std::signbit(v->elements()[3].number()));
  EXPECT_EQ(json::write(*v), "[\n  0,\n  -0,\n  0,\n  -0,\n  125,\n  100\n]");
}

// Short literals are read by the reader itself, longer ones and exponents by numberValue:
// both give the nearest double, whichever reads it.
TEST(JsonParse, NumbersReadAsTheirNearestDouble) {
  std::uint32_t r = 7;
  auto next = [&](std::uint32_t n) {
    r = r * 1103515245u + 12345u;
    return (r >> 8) % n;
  };
  std::string doc = "[", literal;
  std::vector<std::string> literals = {"0",
                                       "-0",
                                       "0.0",
                                       "-0.000",
                                       "999999999999999",
                                       "0.000000000000001",
                                       "9007199254740993",
                                       "1234567890123456",
                                       "123456789012345.6"};
  for (int i = 0; i < 100000; ++i) {
    literal.clear();
    if (next(2) != 0) literal += '-';
    const std::uint32_t whole = next(17);
    literal += static_cast<char>(whole == 0 ? '0' : '1' + next(9));
    for (std::uint32_t k = 1; k < whole; ++k) literal += static_cast<char>('0' + next(10));
    const std::uint32_t fraction = next(18);
    if (fraction > 0) literal += '.';
    for (std::uint32_t k = 0; k < fraction; ++k) literal += static_cast<char>('0' + next(10));
    if (next(8) == 0) literal.append("e").append(std::to_string(static_cast<int>(next(40)) - 20));
    literals.push_back(literal);
  }
  for (const std::string& l : literals) doc += l + ",";
  doc.back() = ']';
  auto v = json::parse(doc);
  ASSERT_TRUE(v) << v.error().message;
  ASSERT_EQ(v->elements().size(), literals.size());
  for (std::size_t i = 0; i < literals.size(); ++i) {
    const double want = json::numberValue(literals[i]).value;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v->elements()[i].number()),
              std::bit_cast<std::uint64_t>(want))
        << literals[i];
  }
}

TEST(JsonParse, Failures) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":1 // note\n}", "invalid character '/' after object key:value pair"},
      {"// note\n{}", "invalid character '/' looking for beginning of value"},
      {R"({"a":"x)", "unexpected end of JSON input"},
      {"{\"a\":\"x\ny\"}", "invalid character '\\n' in string literal"},
      {std::string("{\"a\":\"\x01\"}"), "invalid character '\\x01' in string literal"},
      {R"({"a":"\x"})", "invalid character 'x' in string escape code"},
      {R"({"a":"\u12g4"})", "invalid character 'g' in \\u hexadecimal character escape"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({a:1})", "invalid character 'a' looking for beginning of object key string"},
      {R"({'a':1})", "invalid character '\\'' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} {}", "invalid character '{' after top-level value"},
      {R"({"a":01})", "invalid character '1' after object key:value pair"},
      {R"({"a":-})", "invalid character '}' in numeric literal"},
      {R"({"a":1.})", "invalid character '}' after decimal point in numeric literal"},
      {R"({"a":1e})", "invalid character '}' in exponent of numeric literal"},
      {R"({"a":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"a":nul})", "invalid character '}' in literal null (expecting 'l')"},
      {R"({"a":1e400})", "number 1e400 is out of range of a 64-bit floating-point value"},
      {R"({"a":-1e400, "b": x})", "invalid character 'x' looking for beginning of value"},
      // The input ends inside a number, a literal, an escape or after a value.
      {R"({"a":-)", "unexpected end of JSON input"},
      {R"({"a":1.)", "unexpected end of JSON input"},
      {R"({"a":1e)", "unexpected end of JSON input"},
      {R"({"a":2E-)", "unexpected end of JSON input"},
      {R"({"a":12)", "unexpected end of JSON input"},
      {R"({"a":tr)", "unexpected end of JSON input"},
      {R"({"a":nul)", "unexpected end of JSON input"},
      {R"({"a":f)", "unexpected end of JSON input"},
      {R"({"a":"\)", "unexpected end of JSON input"},
      {R"({"a":"\u00)", "unexpected end of JSON input"},
      {R"({"a":"\ud83d\u)", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    for (Source from : kSources) {
      SCOPED_TRACE(c.in + " " + sourceName(from));
      auto v = parseFrom(from, c.in);
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.want);
    }
  }
}

// Pieces of string text and what each decodes to: plain runs, escapes that shrink, and
// invalid bytes, each of which grows to three.
struct Piece {
  const char* text;
  const char* decoded;
};
constexpr Piece kPieces[] = {
    {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstu"},
    {"xy", "xy"},
    {"\\n", "\n"},
    {"\\\"", "\""},
    {"\\u00e9", "\xC3\xA9"},
    {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
    {"\xC3\xA9", "\xC3\xA9"},
    {"<&>", "<&>"},
    {"\xFF", "\xEF\xBF\xBD"},
};

// A long string text of pieces drawn in a fixed pseudo-random order, with its decoding;
// `invalid` is the weight of the invalid byte.
std::pair<std::string, std::string> longText(std::uint32_t seed, std::size_t size,
                                             unsigned invalid) {
  std::string text, decoded;
  std::uint32_t r = seed;
  while (decoded.size() < size) {
    r = r * 1103515245u + 12345u;
    const unsigned pick = (r >> 16) % (8 + invalid);
    const Piece& p = kPieces[pick < 8 ? pick : 8];
    text += p.text;
    decoded += p.decoded;
  }
  return {text, decoded};
}

// Strings longer than a page record: decoded over the taken text and left there, or when
// invalid bytes make the decoding outgrow its text, finished in a copy. The value, what
// follows it, and the text written back are the same as when read from a view.
TEST(JsonParse, LongStringsTakenOrViewed) {
  for (unsigned invalid : {0u, 1u, 40u}) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", invalid " + std::to_string(invalid));
      const auto [text, decoded] = longText(seed, 1000 + 400 * seed, invalid);
      const auto [keyText, key] = longText(seed + 100, 1100, invalid);
      const std::string doc =
          "{\"" + keyText + "\":\"" + text + "\",\"after\":[\"" + text + "\",\"tail\"],\"z\":1}";
      std::string out[2];
      for (Source from : kSources) {
        SCOPED_TRACE(sourceName(from));
        auto v = parseFrom(from, doc);
        ASSERT_TRUE(v) << v.error().message;
        ASSERT_EQ(v->members().size(), 3u);
        const json::Value* first = v->find(key);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->string(), decoded);
        const json::Value* after = v->find("after");
        ASSERT_NE(after, nullptr);
        ASSERT_EQ(after->elements().size(), 2u);
        EXPECT_EQ(after->elements()[0].string(), decoded);
        EXPECT_EQ(after->elements()[1].string(), "tail");
        out[from == Source::View ? 0 : 1] = json::write(*v);
        EXPECT_EQ(json::writtenSize(*v), out[from == Source::View ? 0 : 1].size());
      }
      EXPECT_EQ(out[0], out[1]);
    }
  }
}

// A fault inside a long string is named as it stood in the text, though the text before
// it has been decoded over.
TEST(JsonParse, FaultsInLongTakenStrings) {
  const auto [text, decoded] = longText(7, 1500, 0);
  struct Case {
    std::string bad, want;
  } cases[] = {
      {"\x01", "invalid character '\\x01' in string literal"},
      {"\n", "invalid character '\\n' in string literal"},
      {"\\x", "invalid character 'x' in string escape code"},
      {"\\u12g4", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\\", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    // The fault at every distance behind an escape, so that it falls at each place of a
    // block of sixteen.
    for (std::size_t pad = 0; pad < 20; ++pad) {
      SCOPED_TRACE(c.want + ", pad " + std::to_string(pad));
      std::string doc = "{\"k\":[\"" + text + "\\n" + std::string(pad, 'p') + c.bad;
      if (c.bad != "\\") doc += "\"]}";
      for (Source from : kSources) {
        auto v = parseFrom(from, doc);
        ASSERT_FALSE(v) << sourceName(from);
        EXPECT_EQ(v.error().message, c.want) << sourceName(from);
      }
    }
  }
}

// A document that keeps its text for long strings keeps it through set, erase and a move
// into another value, and frees it with the last of them.
TEST(JsonValue, TakenTextLivesWithItsDocument) {
  const std::string big(5000, 'b');
  auto v = json::parseObject("{\"long\":\"" + big + "\",\"in\":{\"deep\":[\"" + big + "\"]}}");
  ASSERT_TRUE(v);
  for (int i = 0; i < 100; ++i) {
    v->set(std::string("k").append(std::to_string(i)), json::Value(static_cast<double>(i)));
  }
  EXPECT_TRUE(v->erase("k50"));
  json::Value outer = json::Value::object();
  outer.set("doc", std::move(*v));
  const json::Value* doc = outer.find("doc");
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->find("long"), nullptr);
  EXPECT_EQ(doc->find("long")->string(), big);
  EXPECT_EQ(doc->find("in")->find("deep")->elements()[0].string(), big);
  EXPECT_EQ(json::write(outer).size(), json::writtenSize(outer));
}

TEST(JsonParseObject, OtherTopLevelKindsNamed) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"[]", "cannot unmarshal array into an object"},
      {R"("s")", "cannot unmarshal string into an object"},
      {"12", "cannot unmarshal number into an object"},
      {"true", "cannot unmarshal bool into an object"},
      // The kind wins over a number out of range; a syntax error wins over both.
      {"[1e400]", "cannot unmarshal array into an object"},
      {"1e400", "cannot unmarshal number into an object"},
      {"[1e400", "unexpected end of JSON input"},
      {"[1e400] x", "invalid character 'x' after top-level value"},
      {R"({"a":1e400})", "number 1e400 is out of range of a 64-bit floating-point value"},
      {"null 1e400", "invalid character '1' after top-level value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = json::parseObject(c.in);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, c.want);
  }
  auto n = json::parseObject(" null ");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind(), json::Kind::Null);
}

std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, TenThousandLevelsParseAndWriteBack) {
  auto v = json::parse(nested(json::kMaxDepth, '[', ']'));
  ASSERT_TRUE(v) << v.error().message;
  const std::string out = json::write(*v);
  // The innermost array is empty; every other level opens its own line.
  EXPECT_EQ(out.substr(0, 4), "[\n  ");
  EXPECT_EQ(out.back(), ']');
  auto again = json::parse(out);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(json::write(*again), out);

  std::string objects;
  for (std::size_t i = 0; i < json::kMaxDepth; ++i) objects += "{\"k\":";
  objects += '1';
  objects.append(json::kMaxDepth, '}');
  EXPECT_TRUE(json::parse(objects));
}

TEST(JsonDepth, DeeperIsRefused) {
  auto v = json::parse(nested(json::kMaxDepth + 1, '[', ']'));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "invalid character '[' exceeded max depth");
}

TEST(JsonValue, SetAndEraseKeepOrder) {
  auto v = json::parseObject(R"({"b":1,"d":2})");
  ASSERT_TRUE(v);
  v->set("c", json::Value("x"));
  v->set("a", json::Value(true));
  v->set("d", json::Value());
  EXPECT_EQ(json::write(*v), "{\n  \"a\": true,\n  \"b\": 1,\n  \"c\": \"x\",\n  \"d\": null\n}");
  EXPECT_TRUE(v->erase("b"));
  EXPECT_FALSE(v->erase("b"));
  EXPECT_EQ(v->find("b"), nullptr);
  ASSERT_NE(v->find("c"), nullptr);
  EXPECT_EQ(v->find("c")->string(), "x");
}

// Keys and strings longer than a value's word live apart from their object; they stay
// with it when set makes room, and go with it.
TEST(JsonValue, SetKeepsLongKeysAndStrings) {
  auto v = json::parseObject(
      R"({"a longer key":"a longer string","list":["one more string",{"nested key":"x"}]})");
  ASSERT_TRUE(v);
  for (int i = 0; i < 40; ++i) v->set("added key " + std::to_string(i), json::Value("value"));
  EXPECT_TRUE(v->erase("added key 7"));
  ASSERT_NE(v->find("a longer key"), nullptr);
  EXPECT_EQ(v->find("a longer key")->string(), "a longer string");
  const std::string out = json::write(*v);
  EXPECT_EQ(
      out.rfind("{\n  \"a longer key\": \"a longer string\",\n  \"added key 0\": \"value\",\n", 0),
      0u)
      << out;
  EXPECT_NE(out.find("\"list\": [\n    \"one more string\",\n    {\n      \"nested key\": \"x\""),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("added key 7"), std::string::npos);
  EXPECT_EQ(v->members().size(), 41u);
}

}  // namespace
