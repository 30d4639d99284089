// The x86 filter against liblzma's own (the one the packer encodes with), linked natively:
// both directions, byte for byte, on every small buffer of calls and near-address bytes
// that random choice makes, at every size up to 64 and at larger ones.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <random>
#include <string>

#include "payload/x86.h"

namespace {

// What liblzma's x86 filter makes of data: encoding it, or decoding it.
std::string liblzma(const std::string& data, bool encode) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 0)) return "no preset";
  options.dict_size = LZMA_DICT_SIZE_MIN;  // small buffers: set-up time is all there is
  const lzma_filter lzma1[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_filter x86[] = {
      {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
  std::string packed(data.size() * 2 + 64, '\0');
  std::size_t packedSize = 0;
  if (lzma_raw_buffer_encode(encode ? x86 : lzma1, nullptr, in, data.size(),
                             reinterpret_cast<std::uint8_t*>(packed.data()), &packedSize,
                             packed.size()) != LZMA_OK) {
    return "encode failed";
  }
  std::string out(data.size() + 1, '\0');
  std::size_t inPos = 0, outPos = 0;
  if (lzma_raw_buffer_decode(encode ? lzma1 : x86, nullptr,
                             reinterpret_cast<const std::uint8_t*>(packed.data()), &inPos,
                             packedSize, reinterpret_cast<std::uint8_t*>(out.data()), &outPos,
                             out.size()) != LZMA_OK) {
    return "decode failed";
  }
  out.resize(outPos);
  return out;
}

std::string ours(std::string data, payload::X86Direction direction) {
  payload::x86Convert(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), direction);
  return data;
}

void expectBothWays(const std::string& data) {
  EXPECT_EQ(ours(data, payload::X86Direction::Encode), liblzma(data, true)) << "encoding";
  EXPECT_EQ(ours(data, payload::X86Direction::Decode), liblzma(data, false)) << "decoding";
}

TEST(PayloadX86Liblzma, SameAsLiblzmaOnSmallBuffers) {
  // Opcodes close together, and top bytes that make a near address or do not.
  const char alphabet[] = {'\xE8', '\xE9', '\x00', '\xFF', '\x12'};
  std::mt19937 random(7);
  for (std::size_t n = 0; n <= 64; ++n) {
    for (int round = 0; round < 50; ++round) {
      std::string data(n, '\0');
      for (char& c : data) c = alphabet[random() % sizeof alphabet];
      SCOPED_TRACE(testing::Message() << "size " << n << ", round " << round);
      expectBothWays(data);
      if (HasFailure()) return;
    }
  }
}

TEST(PayloadX86Liblzma, SameAsLiblzmaOnLargerBuffers) {
  std::mt19937 random(11);
  for (std::size_t n : {255u, 4096u, 65537u}) {
    std::string data(n, '\0');
    for (char& c : data) {
      const unsigned r = random() % 8;
      c = r < 2   ? '\xE8'
          : r < 3 ? '\xE9'
          : r < 5 ? '\x00'
          : r < 6 ? '\xFF'
                  : static_cast<char>(random());
    }
    SCOPED_TRACE(n);
    expectBothWays(data);
  }
}

}  // namespace
