// The payload a single-file installer carries: the add-on's programs one after another in
// one stream (LZMA after the x86 branch filter, or stored as they are), and the index that
// names each program with its size and CRC-32. Setup decodes and checks the whole of it
// before it changes anything, so a damaged download is refused, never half installed.
//
// The index, little-endian:
//   "VSKPAYL1"                 8 bytes
//   method                     1 byte: 0 stored, 1 LZMA
//   filter                     1 byte: 0 none, 1 x86 branch filter
//   LZMA properties            5 bytes: lc/lp/pb, dictionary size (zero when stored)
//   count                      1 byte, 1 to kMaxPrograms
//   per program, in stream order:
//     name length, name        1 byte (1 to kMaxNameBytes), then the name in ASCII
//     size                     8 bytes
//     CRC-32                   4 bytes
// and nothing after the last program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace payload {

inline constexpr std::string_view kMagic = "VSKPAYL1";
inline constexpr std::size_t kMaxPrograms = 16;
inline constexpr std::size_t kMaxNameBytes = 64;
// Far above any add-on, and what setup holds in memory at most: an index that claims more
// is refused before anything is allocated.
inline constexpr std::uint64_t kMaxTotalBytes = 512ull << 20;

enum class Method : std::uint8_t { Stored = 0, Lzma = 1 };

struct Program {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t offset = 0;  // where it starts in the stream's decoded bytes
};

struct Index {
  Method method = Method::Stored;
  bool x86 = false;
  std::array<std::uint8_t, 5> lzmaProperties{};
  std::vector<Program> programs;
  std::uint64_t total = 0;  // the sum of the sizes
};

// The index; a malformed one fails with a text that says how.
base::Result<Index> parseIndex(std::string_view bytes);

// The programs, decoded and checked.
struct Unpacked {
  Index index;
  std::string bytes;  // every program, one after another
  std::string_view of(const Program& p) const {
    return std::string_view(bytes).substr(static_cast<std::size_t>(p.offset),
                                          static_cast<std::size_t>(p.size));
  }
};

// Decodes stream as index says and checks each program's size and CRC-32. The failure
// says why in a few words ("vessik-widget.exe does not match its checksum", "the payload
// does not decode", "out of memory"), for "The installer is damaged; ..." to follow.
base::Result<Unpacked> unpack(std::string_view index, std::string_view stream);

}  // namespace payload
