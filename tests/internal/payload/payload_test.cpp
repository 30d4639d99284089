// The payload of the single-file installer: its index read strictly, its stream decoded as
// the packer's encoder (liblzma) made it, and damage of any kind refused, never crashed on
// and never installed.
#include "payload/payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "payload/crc32.h"
#include "payload/x86.h"

namespace {

#include "golden.inc"

// The sample make_golden.py packed: machine-code-like bytes from a fixed generator.
std::string sample(std::size_t n) {
  static constexpr unsigned char kAlphabet[] = {0xE8, 0xE9, 0x00, 0xFF, 0x48, 0x8B,
                                                0x89, 0xC3, 0x0F, 0x85, 0x90, 0x01};
  std::string out;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out += static_cast<char>(kAlphabet[(x >> 24) % sizeof kAlphabet]);
  }
  return out;
}

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}

struct Entry {
  std::string name;
  std::uint64_t size;
  std::uint32_t crc;
};

// An index as the packer writes it.
std::string index(std::uint8_t method, std::uint8_t filter, const std::string& properties,
                  const std::vector<Entry>& entries) {
  std::string out(payload::kMagic);
  out += static_cast<char>(method);
  out += static_cast<char>(filter);
  out += properties;
  out += static_cast<char>(entries.size());
  for (const Entry& e : entries) {
    out += static_cast<char>(e.name.size()) + e.name + le(e.size, 8) + le(e.crc, 4);
  }
  return out;
}

const std::string kNoProperties(5, '\0');

std::string stored(const std::vector<std::pair<std::string, std::string>>& programs) {
  std::vector<Entry> entries;
  for (const auto& [name, bytes] : programs) {
    entries.push_back({name, bytes.size(), payload::crc32(bytes)});
  }
  return index(0, 0, kNoProperties, entries);
}

const std::string kGolden(reinterpret_cast<const char*>(kGoldenStream), sizeof kGoldenStream);
const std::string kGoldenProps(reinterpret_cast<const char*>(kGoldenProperties), 5);

std::string goldenIndex(std::uint8_t filter, std::uint32_t crc) {
  return index(1, filter, kGoldenProps, {{"vessik-widget.exe", kGoldenSize, crc}});
}

TEST(PayloadCrc, KnownValues) {
  EXPECT_EQ(payload::crc32(""), 0u);
  EXPECT_EQ(payload::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(payload::crc32(std::string(1000, '\0')), 0x060B1780u) << "zlib.crc32(bytes(1000))";
}

// The stream liblzma made decodes to the sample: its LZMA part to what its x86 filter made
// of the sample, and the filter undone to the sample itself.
TEST(PayloadUnpack, DecodesWhatTheEncoderOfThePackerMade) {
  const std::string want = sample(kGoldenSize);
  auto u = payload::unpack(goldenIndex(1, payload::crc32(want)), kGolden);
  ASSERT_TRUE(u) << u.error().text;
  ASSERT_EQ(u->index.programs.size(), 1u);
  EXPECT_EQ(u->index.programs[0].name, "vessik-widget.exe");
  EXPECT_TRUE(u->of(u->index.programs[0]) == want);

  auto lzmaOnly = payload::unpack(goldenIndex(0, kGoldenFilteredCrc), kGolden);
  EXPECT_TRUE(lzmaOnly) << lzmaOnly.error().text;
  // Our encoder direction makes the same bytes as liblzma's.
  std::string encoded = want;
  payload::x86Convert(reinterpret_cast<std::uint8_t*>(encoded.data()), encoded.size(),
                      payload::X86Direction::Encode);
  EXPECT_EQ(payload::crc32(encoded), kGoldenFilteredCrc);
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
  const std::string head = good.substr(0, 15);  // magic, method, filter, properties
  const std::string entry = good.substr(16);
  struct Case {
    const char* what;
    std::string index;
    std::string reason;
  } cases[] = {
      {"empty", "", "the payload's index is not one"},
      {"another magic", "VSKPAYL2" + good.substr(8), "the payload's index is not one"},
      {"cut in its head", good.substr(0, 12), "the payload's index ends early"},
      {"cut in a program", good.substr(0, good.size() - 1), "the payload's index ends early"},
      {"an unknown method", index(2, 0, kNoProperties, {{"a", 0, 0}}),
       "the payload's index names an unknown method"},
      {"an unknown filter", index(0, 7, kNoProperties, {{"a", 0, 0}}),
       "the payload's index names an unknown method"},
      {"no program", head + '\0', "the payload's index holds no or too many programs"},
      {"17 programs", head + '\x11' + entry, "the payload's index holds no or too many programs"},
      {"an empty name", index(0, 0, kNoProperties, {{"", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a name of 65 bytes", index(0, 0, kNoProperties, {{std::string(65, 'a'), 0, 0}}),
       "the payload's index holds a bad name"},
      {"a path for a name", index(0, 0, kNoProperties, {{"..\\setup.exe", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a control character", index(0, 0, kNoProperties, {{"a\nb", 0, 0}}),
       "the payload's index holds a bad name"},
      {"a name twice", index(0, 0, kNoProperties, {{"a", 1, 0}, {"a", 1, 0}}),
       "the payload's index names a program twice"},
      {"more than the bound", index(0, 0, kNoProperties, {{"a", payload::kMaxTotalBytes + 1, 0}}),
       "the payload's index claims too many bytes"},
      {"sizes that wrap around", index(0, 0, kNoProperties, {{"a", 1, 0}, {"b", ~0ull, 0}}),
       "the payload's index claims too many bytes"},
      {"bytes after it", good + 'x', "the payload's index goes on after its last program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = payload::parseIndex(c.index);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, c.reason);
  }
  auto limit = payload::parseIndex(index(0, 0, kNoProperties, {{"a", payload::kMaxTotalBytes, 0}}));
  EXPECT_TRUE(limit) << "the bound itself is allowed";
}

TEST(PayloadUnpack, DamageAnywhereIsRefused) {
  const std::string widget = sample(300);
  const std::string storedIndex = stored({{"vessik-widget.exe", widget}});
  std::string flipped = widget;
  flipped[150] ^= 0x01;
  struct Case {
    const char* what;
    std::string index, stream, reason;
  } cases[] = {
      {"a stored byte flipped", storedIndex, flipped,
       "vessik-widget.exe does not match its checksum"},
      {"stored bytes missing", storedIndex, widget.substr(1),
       "the payload is not the size its index says"},
      {"stored bytes added", storedIndex, widget + 'x', "the payload is not the size its index says"},
      {"the stream cut short", goldenIndex(1, payload::crc32(sample(kGoldenSize))),
       kGolden.substr(0, kGolden.size() - 1), "the payload does not decode"},
      {"bytes after the stream", goldenIndex(1, payload::crc32(sample(kGoldenSize))),
       kGolden + '\0', "the payload does not decode"},
      {"the index claims a byte more", index(1, 1, kGoldenProps, {{"a", kGoldenSize + 1, 0}}),
       kGolden, "the payload does not decode"},
      {"the index claims a byte less", index(1, 1, kGoldenProps, {{"a", kGoldenSize - 1, 0}}),
       kGolden, "the payload does not decode"},
      {"bad LZMA properties", index(1, 1, std::string(5, '\xff'), {{"a", kGoldenSize, 0}}),
       kGolden, "the payload does not decode"},
      {"an empty stream", goldenIndex(1, 0), "", "the payload does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto u = payload::unpack(c.index, c.stream);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().text, c.reason);
  }
}

// Whichever byte of the stream is damaged, decoding fails or the checksum does.
TEST(PayloadUnpack, EveryByteOfTheStreamMatters) {
  const std::string idx = goldenIndex(1, payload::crc32(sample(kGoldenSize)));
  for (std::size_t i = 0; i < kGolden.size(); ++i) {
    std::string damaged = kGolden;
    damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
    auto u = payload::unpack(idx, damaged);
    ASSERT_FALSE(u) << "byte " << i << " flipped, and the payload was taken";
  }
}

}  // namespace
