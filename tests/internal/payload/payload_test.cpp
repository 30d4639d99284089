// The payload of the single-file installer: its index read strictly, its streams decoded as
// the packer's encoders (liblzma, and its own split filter) made them, and damage of any
// kind refused, never crashed on and never installed.
#include "payload/payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/split.h"
#include "payload/x86.h"

namespace {

#include "golden.inc"

// The sample make_golden.py packed with the x86 filter: machine-code-like bytes from a fixed
// generator.
constexpr unsigned char kAlphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x48, 0x8B,
                                       0x89, 0xC3, 0x0F, 0x85, 0x90, 0x01};
std::string sample(std::size_t n) {
  std::string out;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out += static_cast<char>(kAlphabet[(x >> 24) % sizeof kAlphabet]);
  }
  return out;
}

// What make_golden.py packed with the split filter: every kind of operand it takes, near and
// not, among single bytes (instructions() there).
std::string instructions(std::size_t n) {
  std::string out;
  std::uint32_t x = 2024;
  auto rand = [&] {
    x = x * 1664525u + 1013904223u;
    return x >> 16;
  };
  auto opcode = [&](std::uint32_t kind) -> std::string {
    if (kind == 0) return "\xE8";
    if (kind == 1) return "\xE9";
    if (kind == 2) return {'\x0F', static_cast<char>(0x80 + rand() % 16)};
    const char rex = rand() % 2 ? '\x4C' : '\x48';
    const char op = "\x89\x8B\x8D"[rand() % 3];
    return {rex, op, static_cast<char>(0x05 + 8 * (rand() % 8))};
  };
  while (out.size() < n) {
    const std::uint32_t kind = rand() % 12;
    if (kind < 4) {
      out += opcode(kind);
      const std::uint32_t near = rand() % 96 - 48u;
      for (int i = 0; i < 4; ++i) out += static_cast<char>(near >> (8 * i));
    } else if (kind < 6) {
      out += opcode(rand() % 4);
      for (int i = 0; i < 4; ++i) out += static_cast<char>(kAlphabet[rand() % sizeof kAlphabet]);
    } else if (kind == 6) {
      out += "\xE9\xFF\xFF\xFF\xFF";
    } else {
      out += static_cast<char>(kAlphabet[rand() % sizeof kAlphabet]);
    }
  }
  return out.substr(0, n);
}

// The buffers of make_golden.py's x86_edges(), in its order.
std::vector<std::string> x86Edges() {
  std::vector<std::string> out;
  for (std::size_t n = 0; n <= 12; ++n) {
    for (std::size_t p = 0; p < n; ++p) {
      std::string b(n, '\x11');
      const std::string call("\xE8\x34\x12\x00\x00", 5);
      for (std::size_t i = 0; i < call.size() && p + i < n; ++i) b[p + i] = call[i];
      out.push_back(b);
    }
  }
  for (std::size_t gap = 1; gap <= 7; ++gap) {
    for (char first : {'\x00', '\xFF', '\x11'}) {
      for (char second : {'\x00', '\xFF', '\x11'}) {
        std::string b(24, '\x11');
        b[7] = first;
        b[7 + gap] = second;
        b[3] = '\xE8';
        b[3 + gap] = gap % 2 ? '\xE9' : '\xE8';
        out.push_back(b);
      }
    }
  }
  for (std::size_t a = 1; a <= 4; ++a) {
    for (std::size_t c = 1; c <= 4; ++c) {
      std::string b(24, '\0');
      b[3] = b[3 + a] = b[3 + a + c] = '\xE8';
      out.push_back(b);
    }
  }
  return out;
}

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}

struct StreamEntry {
  std::string properties;
  std::uint64_t packed, size;
};
struct Entry {
  std::string name;
  std::uint64_t size;
  std::uint32_t crc;
};

// An index as the packer writes it.
std::string index(std::uint8_t method, std::uint8_t filter, const std::vector<StreamEntry>& streams,
                  const std::vector<Entry>& entries) {
  std::string out(payload::kMagic);
  out += static_cast<char>(method);
  out += static_cast<char>(filter);
  for (const StreamEntry& s : streams) out += s.properties + le(s.packed, 4) + le(s.size, 4);
  out += static_cast<char>(entries.size());
  for (const Entry& e : entries) {
    out += static_cast<char>(e.name.size()) + e.name + le(e.size, 8) + le(e.crc, 4);
  }
  return out;
}

const std::string kNoProperties(5, '\0');
constexpr std::uint8_t kStored = 0, kLzma = 1, kNone = 0, kX86 = 1, kSplit = 2;

std::vector<Entry> entriesOf(const std::vector<std::pair<std::string, std::string>>& programs) {
  std::vector<Entry> entries;
  for (const auto& [name, bytes] : programs) {
    entries.push_back({name, bytes.size(), payload::crc32(bytes)});
  }
  return entries;
}

std::string stored(const std::vector<std::pair<std::string, std::string>>& programs) {
  std::uint64_t total = 0;
  for (const auto& p : programs) total += p.second.size();
  return index(kStored, kNone, {{kNoProperties, total, total}}, entriesOf(programs));
}

// The index of streams stored as they are, with a filter.
std::string storedStreams(std::uint8_t filter, const std::vector<std::string>& streams,
                          const std::vector<std::pair<std::string, std::string>>& programs) {
  std::vector<StreamEntry> table;
  for (const std::string& s : streams) table.push_back({kNoProperties, s.size(), s.size()});
  return index(kStored, filter, table, entriesOf(programs));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

std::vector<std::string> splitOf(const std::vector<std::string>& programs) {
  std::vector<std::string_view> views(programs.begin(), programs.end());
  auto streams = payload::splitEncode(views);
  return {streams.begin(), streams.end()};
}

// Programs through the split filter and back, as setup unpacks them (the code at the end of
// the buffer it rebuilds them in); the failure's text, if any.
base::Result<std::string> splitRoundTrip(const std::vector<std::string>& programs) {
  std::vector<std::pair<std::string, std::string>> named;
  for (std::size_t i = 0; i < programs.size(); ++i)
    named.push_back({std::to_string(i) + ".exe", programs[i]});
  const auto streams = splitOf(programs);
  auto u = payload::unpack(storedStreams(kSplit, streams, named), joined(streams));
  if (!u) return base::unexpected(u.error());
  return u->bytes;
}

const std::string kGolden(reinterpret_cast<const char*>(kGoldenStream), sizeof kGoldenStream);
const std::string kGoldenProps(reinterpret_cast<const char*>(kGoldenProperties), 5);

std::string goldenIndex(std::uint8_t filter, std::uint32_t crc, std::uint64_t size = kGoldenSize) {
  return index(kLzma, filter, {{kGoldenProps, kGolden.size(), size}},
               {{"vessik-widget.exe", size, crc}});
}

const std::string kSplitIdx(reinterpret_cast<const char*>(kSplitIndex), sizeof kSplitIndex);
const std::string kSplitBytes(reinterpret_cast<const char*>(kSplitPayload), sizeof kSplitPayload);

// The packer's split payload with the last byte of one stream cut off, its packed size in
// the index with it.
std::pair<std::string, std::string> splitGoldenCut(std::size_t stream) {
  auto parsed = payload::parseIndex(kSplitIdx);
  if (!parsed) return {};
  std::vector<StreamEntry> table;
  std::size_t end = 0;
  for (std::size_t i = 0; i < parsed->streams.size(); ++i) {
    const payload::Stream& s = parsed->streams[i];
    const std::string properties(s.lzmaProperties.begin(), s.lzmaProperties.end());
    table.push_back({properties, s.packed - (i == stream ? 1u : 0u), s.size});
    if (i <= stream) end += s.packed;
  }
  std::vector<Entry> entries;
  for (const payload::Program& p : parsed->programs) entries.push_back({p.name, p.size, p.crc});
  std::string bytes = kSplitBytes;
  bytes.erase(end - 1, 1);
  return {index(kLzma, kSplit, table, entries), bytes};
}

TEST(PayloadCrc, KnownValues) {
  EXPECT_EQ(payload::crc32(""), 0u);
  EXPECT_EQ(payload::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(payload::crc32(std::string(1000, '\0')), 0x060B1780u) << "zlib.crc32(bytes(1000))";
}

// The stream liblzma made decodes to the sample: its LZMA part to what its x86 filter made
// of the sample, and the filter undone to the sample itself.
TEST(PayloadUnpack, DecodesWhatTheX86FilterOfThePackerMade) {
  const std::string want = sample(kGoldenSize);
  auto u = payload::unpack(goldenIndex(kX86, payload::crc32(want)), kGolden);
  ASSERT_TRUE(u) << u.error().text;
  ASSERT_EQ(u->index.programs.size(), 1u);
  EXPECT_EQ(u->index.programs[0].name, "vessik-widget.exe");
  EXPECT_EQ(u->index.filter, payload::Filter::X86);
  EXPECT_TRUE(u->of(u->index.programs[0]) == want);

  auto lzmaOnly = payload::unpack(goldenIndex(kNone, kGoldenFilteredCrc), kGolden);
  EXPECT_TRUE(lzmaOnly) << lzmaOnly.error().text;
  // Our encoder direction makes the same bytes as liblzma's.
  std::string encoded = want;
  payload::x86Convert(reinterpret_cast<std::uint8_t*>(encoded.data()), encoded.size(),
                      payload::X86Direction::Encode);
  EXPECT_EQ(payload::crc32(encoded), kGoldenFilteredCrc);
}

// The packer's split filter and LZMA, with the index it wrote: two programs, so the second
// starts where the first ends, in every stream.
TEST(PayloadUnpack, DecodesWhatTheSplitFilterOfThePackerMade) {
  const std::string both = instructions(kSplitSizes[0] + kSplitSizes[1]);
  auto u = payload::unpack(kSplitIdx, kSplitBytes);
  ASSERT_TRUE(u) << u.error().text;
  EXPECT_EQ(u->index.filter, payload::Filter::Split);
  ASSERT_EQ(u->index.streams.size(), 4u);
  ASSERT_EQ(u->index.programs.size(), 2u);
  EXPECT_EQ(u->index.programs[0].name, "vessik-widget.exe");
  EXPECT_TRUE(u->of(u->index.programs[0]) == both.substr(0, kSplitSizes[0]));
  EXPECT_EQ(u->index.programs[1].name, "vessik-meter.exe");
  EXPECT_TRUE(u->of(u->index.programs[1]) == both.substr(kSplitSizes[0]));
}

TEST(PayloadX86, DecodeUndoesEncodeAtEverySize) {
  for (std::size_t n : {0u, 1u, 4u, 5u, 6u, 9u, 10u, 64u, 4099u}) {
    SCOPED_TRACE(n);
    const std::string original = sample(n + 17).substr(17);
    std::string s = original;
    auto* bytes = reinterpret_cast<std::uint8_t*>(s.data());
    payload::x86Convert(bytes, s.size(), payload::X86Direction::Encode);
    if (n > 1000) {
      EXPECT_NE(s, original) << "nothing was converted";
    }
    payload::x86Convert(bytes, s.size(), payload::X86Direction::Decode);
    EXPECT_EQ(s, original);
  }
}

// liblzma's x86 filter, both ways, on a call at every place of every small size (the last
// four bytes stay as they are, a call in the last five is converted) and on calls at every
// gap (the filter's memory of recent calls).
TEST(PayloadX86, DoesWhatLiblzmaDoesAtTheEdges) {
  const auto edges = x86Edges();
  ASSERT_EQ(edges.size(), std::size(kX86Edges));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    SCOPED_TRACE("buffer " + std::to_string(i) + " of " + std::to_string(edges[i].size()) +
                 " bytes");
    for (auto direction : {payload::X86Direction::Encode, payload::X86Direction::Decode}) {
      std::string s = edges[i];
      payload::x86Convert(reinterpret_cast<std::uint8_t*>(s.data()), s.size(), direction);
      EXPECT_EQ(payload::crc32(s), kX86Edges[i][direction == payload::X86Direction::Encode ? 0 : 1])
          << (direction == payload::X86Direction::Encode ? "encoding" : "decoding");
    }
  }
}

// At every size up to 64, the streams the packer's filter made, byte for byte (their sizes
// and checksums): where a candidate ends near the end of a program is the same in both.
TEST(PayloadSplit, TheTestEncoderMakesWhatThePackerMakesAtEverySmallSize) {
  for (std::size_t n = 0; n < std::size(kSplitSmall); ++n) {
    SCOPED_TRACE(n);
    const auto streams = splitOf({instructions(n)});
    for (std::size_t s = 0; s < streams.size(); ++s) {
      EXPECT_EQ(streams[s].size(), kSplitSmall[n][2 * s]) << "stream " << s;
      EXPECT_EQ(payload::crc32(streams[s]), kSplitSmall[n][2 * s + 1]) << "stream " << s;
    }
    auto back = splitRoundTrip({instructions(n)});
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, instructions(n));
  }
}

// Every kind of opcode at every place of every small program, its operand moved (a target
// inside), kept (outside) or the value that means kept (a jump back by one); and the same
// near the end of the first of two programs, whose operand cannot reach into the second.
TEST(PayloadSplit, DecodeUndoesEncodeAtEveryPlace) {
  const std::vector<std::string> opcodes = {
      "\xE8", "\xE9", "\x0F\x84", "\x0F\x8F", "\x48\x8D\x05", "\x4C\x8B\x3D", "\x48\x89\x0D"};
  const std::vector<std::string> operands = {std::string("\x00\x00\x00\x00", 4),
                                             std::string("\xF0\xFF\xFF\xFF", 4), "\xFF\xFF\xFF\xFF",
                                             "\x12\x34\x56\x78"};
  for (std::size_t n = 0; n <= 16; ++n) {
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t o = 0; o < opcodes.size(); ++o) {
        for (std::size_t v = 0; v < operands.size(); ++v) {
          SCOPED_TRACE(testing::Message()
                       << "size " << n << ", opcode " << o << " at " << p << ", operand " << v);
          std::string program(n, '\x90');
          const std::string instruction = opcodes[o] + operands[v];
          for (std::size_t i = 0; i < instruction.size() && p + i < n; ++i) {
            program[p + i] = instruction[i];
          }
          const auto streams = splitOf({program});
          const bool candidate = p + instruction.size() <= n;
          EXPECT_EQ(streams[1].size() + streams[2].size() + streams[3].size(), candidate ? 4u : 0u);
          auto back = splitRoundTrip({program});
          ASSERT_TRUE(back) << back.error().text;
          EXPECT_EQ(*back, program);
          auto two = splitRoundTrip({program, std::string(4, '\0') + program});
          ASSERT_TRUE(two) << two.error().text;
          EXPECT_EQ(*two, program + std::string(4, '\0') + program);
        }
      }
    }
  }
  // Long programs, and many of them.
  auto many = splitRoundTrip({instructions(70000), "", instructions(3), instructions(4099)});
  ASSERT_TRUE(many) << many.error().text;
  EXPECT_EQ(*many, instructions(70000) + instructions(3) + instructions(4099));
}

// An operand moves only when its target lies inside its program, into the stream of its kind,
// the target (or a jump's displacement) big-endian.
TEST(PayloadSplit, EntriesSayWhereEachOperandWent) {
  const std::string program = std::string("\xE8\x02\x00\x00\x00", 5) +          // call 7
                              std::string("\xE9\xFD\xFF\xFF\xFF", 5) +          // jump -3
                              std::string("\x48\x8D\x05\x00\x01\x00\x00", 7) +  // lea 273: outside
                              std::string("\x0F\x85\xFF\xFF\xFF\xFF", 6) +      // the kept value
                              "\xC3";
  const auto streams = splitOf({program});
  EXPECT_EQ(streams[0],
            std::string("\xE8\xE9\x48\x8D\x05\x00\x01\x00\x00\x0F\x85\xFF\xFF\xFF\xFF\xC3", 16));
  EXPECT_EQ(streams[1], std::string("\x00\x00\x00\x07", 4));
  EXPECT_EQ(streams[2], std::string("\xFF\xFF\xFF\xFD\xFF\xFF\xFF\xFF", 8));
  EXPECT_EQ(streams[3], "\xFF\xFF\xFF\xFF");
}

TEST(PayloadUnpack, StoredProgramsComeOutInTheirOrder) {
  const std::string widget = sample(300), meter = "meter";
  auto u = payload::unpack(stored({{"vessik-widget.exe", widget}, {"vessik-meter.exe", meter}}),
                           widget + meter);
  ASSERT_TRUE(u) << u.error().text;
  ASSERT_EQ(u->index.programs.size(), 2u);
  EXPECT_EQ(u->index.programs[0].name, "vessik-widget.exe");
  EXPECT_EQ(u->of(u->index.programs[0]), widget);
  EXPECT_EQ(u->index.programs[1].name, "vessik-meter.exe");
  EXPECT_EQ(u->of(u->index.programs[1]), meter);
}

TEST(PayloadIndex, AMalformedIndexSaysHow) {
  const std::string good = stored({{"vessik-widget.exe", "abc"}});
  const std::string head = good.substr(0, 23);  // magic, method, filter, one stream
  const std::string entry = good.substr(24);
  const StreamEntry none{kNoProperties, 0, 0};
  const StreamEntry lzmaOne{kGoldenProps, 9, 1};
  const StreamEntry four{kNoProperties, 4, 4};
  struct Case {
    const char* what;
    std::string index;
    std::string reason;
  } cases[] = {
      {"empty", "", "the payload's index is not one"},
      {"another magic", "VSKPAYL1" + good.substr(8), "the payload's index is not one"},
      {"cut in its head", good.substr(0, 9), "the payload's index ends early"},
      {"cut in its streams", good.substr(0, 20), "the payload's index ends early"},
      {"cut before the count", good.substr(0, 23), "the payload's index ends early"},
      {"cut in a program", good.substr(0, good.size() - 1), "the payload's index ends early"},
      {"a split index with one stream", index(kLzma, kSplit, {lzmaOne}, {{"a", 0, 0}}),
       "the payload's index ends early"},
      {"an unknown method", index(2, kNone, {none}, {{"a", 0, 0}}),
       "the payload's index names an unknown method"},
      {"an unknown filter", index(kStored, 3, {none}, {{"a", 0, 0}}),
       "the payload's index names an unknown method"},
      {"LZMA properties on a stored stream",
       index(kStored, kNone, {{kGoldenProps, 0, 0}}, {{"a", 0, 0}}),
       "the payload's index gives a stored stream the fields of LZMA"},
      {"a stored stream packed to another size",
       index(kStored, kNone, {{kNoProperties, 1, 0}}, {{"a", 0, 0}}),
       "the payload's index gives a stored stream the fields of LZMA"},
      {"a stream beyond the bound",
       index(kLzma, kNone, {{kGoldenProps, 9, payload::kMaxTotalBytes + 1}}, {{"a", 0, 0}}),
       "the payload's index claims too many bytes"},
      {"no program", head + '\0', "the payload's index holds no or too many programs"},
      {"17 programs", head + '\x11' + entry, "the payload's index holds no or too many programs"},
      {"an empty name", index(kStored, kNone, {none}, {{"", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a name of 65 bytes", index(kStored, kNone, {none}, {{std::string(65, 'a'), 0, 0}}),
       "the payload's index holds a bad name"},
      {"a path for a name", index(kStored, kNone, {none}, {{"..\\setup.exe", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a space in a name", index(kStored, kNone, {none}, {{"vessik widget.exe", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a control character", index(kStored, kNone, {none}, {{"a\nb", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a delete character", index(kStored, kNone, {none}, {{"a\x7F", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a byte above ASCII", index(kStored, kNone, {none}, {{"a\xC3\xA9", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a name twice", index(kStored, kNone, {{kNoProperties, 2, 2}}, {{"a", 1, 0}, {"a", 1, 0}}),
       "the payload's index names a program twice"},
      {"more than the bound",
       index(kStored, kNone, {none}, {{"a", payload::kMaxTotalBytes + 1, 0}}),
       "the payload's index claims too many bytes"},
      {"sizes that wrap around", index(kStored, kNone, {none}, {{"a", 1, 0}, {"b", ~0ull, 0}}),
       "the payload's index claims too many bytes"},
      {"bytes after it", good + 'x', "the payload's index goes on after its last program"},
      {"a stream larger than its programs", index(kLzma, kX86, {lzmaOne}, {{"a", 0, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
      {"a stream smaller than its programs", index(kLzma, kX86, {lzmaOne}, {{"a", 2, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
      {"split: more code than programs",
       index(kStored, kSplit, {{kNoProperties, 5, 5}, none, none, none}, {{"a", 4, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
      {"split: entries of three bytes",
       index(kStored, kSplit, {{kNoProperties, 2, 2}, none, {kNoProperties, 3, 3}, none},
             {{"a", 5, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
      {"split: more entries than programs",
       index(kStored, kSplit, {{kNoProperties, 3, 3}, four, four, none}, {{"a", 7, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
      {"split: too little for the programs",
       index(kStored, kSplit, {{kNoProperties, 5, 5}, none, none, four}, {{"a", 10, 0}}),
       "the payload's index gives its streams sizes its programs cannot have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = payload::parseIndex(c.index);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, c.reason);
  }
}

// Each bound the index checks, itself: allowed.
TEST(PayloadIndex, EachBoundItselfIsAllowed) {
  std::vector<std::pair<std::string, std::string>> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({std::to_string(i) + ".exe", "x"});
  std::string bytes(16, 'x');
  struct Case {
    const char* what;
    std::string index;
  } cases[] = {
      {"16 programs", stored(sixteen)},
      {"a name of 64 bytes", stored({{std::string(64, 'n'), "x"}})},
      {"a name of one byte", stored({{"n", "x"}})},
      {"the first and last printable characters", stored({{"!~", "x"}})},
      {"programs of the bound",
       index(kStored, kNone, {{kNoProperties, payload::kMaxTotalBytes, payload::kMaxTotalBytes}},
             {{"a", payload::kMaxTotalBytes, 0}})},
      {"split: as much code as programs", index(kStored, kSplit,
                                                {{kNoProperties, 4, 4},
                                                 {kNoProperties, 0, 0},
                                                 {kNoProperties, 0, 0},
                                                 {kNoProperties, 0, 0}},
                                                {{"a", 4, 0}})},
      {"split: code and entries exactly the programs", index(kStored, kSplit,
                                                             {{kNoProperties, 1, 1},
                                                              {kNoProperties, 4, 4},
                                                              {kNoProperties, 0, 0},
                                                              {kNoProperties, 0, 0}},
                                                             {{"a", 5, 0}})},
      {"split: as many entries as programs", index(kStored, kSplit,
                                                   {{kNoProperties, 4, 4},
                                                    {kNoProperties, 4, 4},
                                                    {kNoProperties, 0, 0},
                                                    {kNoProperties, 0, 0}},
                                                   {{"a", 4, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = payload::parseIndex(c.index);
    EXPECT_TRUE(parsed) << parsed.error().text;
  }
  auto all = payload::unpack(stored(sixteen), bytes);
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_EQ(all->index.programs.size(), 16u);
  EXPECT_EQ(all->of(all->index.programs[15]), "x");
}

TEST(PayloadUnpack, DamageAnywhereIsRefused) {
  const std::string widget = sample(300);
  const std::string storedIndex = stored({{"vessik-widget.exe", widget}});
  std::string flipped = widget;
  flipped[150] ^= 0x01;
  const std::string program = instructions(400);
  const auto split = splitOf({program});
  const std::vector<std::pair<std::string, std::string>> named = {{"vessik-meter.exe", program}};
  auto splitWith = [&](std::size_t stream, const std::string& bytes) {
    auto s = split;
    s[stream] = bytes;
    return std::make_pair(storedStreams(kSplit, s, named), joined(s));
  };
  const auto oneMoreEntry = splitWith(1, split[1] + "\xFF\xFF\xFF\xFF");
  const auto oneEntryLess = splitWith(2, split[2].substr(4));
  const auto oneCodeByteLess = splitWith(0, split[0].substr(0, split[0].size() - 1));
  const auto oneCodeByteMore = splitWith(0, split[0] + "\x90");
  const auto callsAsJumps = [&] {
    auto s = split;
    std::swap(s[1], s[2]);
    return std::make_pair(storedStreams(kSplit, s, named), joined(s));
  }();
  const auto codeCut = splitGoldenCut(0);
  const auto dataCut = splitGoldenCut(3);
  struct Case {
    const char* what;
    std::string index, payload, reason;
  } cases[] = {
      {"a stored byte flipped", storedIndex, flipped,
       "vessik-widget.exe does not match its checksum"},
      {"stored bytes missing", storedIndex, widget.substr(1),
       "the payload is not the size its index says"},
      {"stored bytes added", storedIndex, widget + "x",
       "the payload is not the size its index says"},
      {"the stream cut short", goldenIndex(kX86, payload::crc32(sample(kGoldenSize))),
       kGolden.substr(0, kGolden.size() - 1), "the payload is not the size its index says"},
      {"the stream cut short, and its packed size with it",
       index(kLzma, kX86, {{kGoldenProps, kGolden.size() - 1, kGoldenSize}},
             {{"a", kGoldenSize, payload::crc32(sample(kGoldenSize))}}),
       kGolden.substr(0, kGolden.size() - 1), "the payload does not decode"},
      {"bytes after the stream",
       index(kLzma, kX86, {{kGoldenProps, kGolden.size() + 1, kGoldenSize}},
             {{"a", kGoldenSize, payload::crc32(sample(kGoldenSize))}}),
       kGolden + std::string(1, '\0'), "the payload does not decode"},
      {"the index claims a byte more",
       index(kLzma, kX86, {{kGoldenProps, kGolden.size(), kGoldenSize + 1}},
             {{"a", kGoldenSize + 1, 0}}),
       kGolden, "the payload does not decode"},
      {"the index claims a byte less",
       index(kLzma, kX86, {{kGoldenProps, kGolden.size(), kGoldenSize - 1}},
             {{"a", kGoldenSize - 1, 0}}),
       kGolden, "the payload does not decode"},
      {"bad LZMA properties",
       index(kLzma, kX86, {{std::string(5, '\xff'), kGolden.size(), kGoldenSize}},
             {{"a", kGoldenSize, 0}}),
       kGolden, "the payload does not decode"},
      {"an empty stream",
       index(kLzma, kX86, {{kGoldenProps, 0, kGoldenSize}}, {{"a", kGoldenSize, 0}}), "",
       "the payload does not decode"},
      {"split: an entry left over", oneMoreEntry.first, oneMoreEntry.second,
       "the payload does not decode"},
      {"split: an entry missing", oneEntryLess.first, oneEntryLess.second,
       "the payload does not decode"},
      {"split: a code byte missing", oneCodeByteLess.first, oneCodeByteLess.second,
       "the payload does not decode"},
      {"split: a code byte left over", oneCodeByteMore.first, oneCodeByteMore.second,
       "the payload does not decode"},
      {"split: the calls and the jumps swapped", callsAsJumps.first, callsAsJumps.second,
       "the payload does not decode"},
      // Its one code byte opens a data reference that would need two more: not read beyond it.
      {"split: too little code for an opcode",
       index(kStored, kSplit,
             {{kNoProperties, 1, 1},
              {kNoProperties, 40, 40},
              {kNoProperties, 0, 0},
              {kNoProperties, 0, 0}},
             {{"a", 40, 0}}),
       "\x48" + std::string(40, '\xFF'), "the payload does not decode"},
      {"split: the code stream cut short, and its packed size with it", codeCut.first,
       codeCut.second, "the payload does not decode"},
      {"split: the data stream cut short, and its packed size with it", dataCut.first,
       dataCut.second, "the payload does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto u = payload::unpack(c.index, c.payload);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().text, c.reason);
  }
}

// Whichever byte of the stream is damaged, decoding fails or the checksum does.
TEST(PayloadUnpack, EveryByteOfTheX86StreamMatters) {
  const std::string idx = goldenIndex(kX86, payload::crc32(sample(kGoldenSize)));
  for (std::size_t i = 0; i < kGolden.size(); ++i) {
    std::string damaged = kGolden;
    damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
    auto u = payload::unpack(idx, damaged);
    ASSERT_FALSE(u) << "byte " << i << " flipped, and the payload was taken";
  }
}

// The same for each of the split filter's four streams, compressed and stored.
TEST(PayloadUnpack, EveryByteOfEverySplitStreamMatters) {
  for (std::size_t i = 0; i < kSplitBytes.size(); ++i) {
    std::string damaged = kSplitBytes;
    damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
    auto u = payload::unpack(kSplitIdx, damaged);
    ASSERT_FALSE(u) << "byte " << i << " flipped, and the payload was taken";
  }
  const std::string program = instructions(600);
  const auto streams = splitOf({program});
  const std::string idx = storedStreams(kSplit, streams, {{"vessik-meter.exe", program}});
  const std::string bytes = joined(streams);
  ASSERT_TRUE(payload::unpack(idx, bytes));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
    auto u = payload::unpack(idx, damaged);
    ASSERT_FALSE(u) << "stored byte " << i << " flipped, and the payload was taken";
  }
}

}  // namespace
