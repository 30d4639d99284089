// The payload a single-file installer carries: the add-on's programs one after another, as
// one LZMA stream after the x86 branch filter, as the four LZMA streams of the split branch
// filter (split.h), or stored as they are; and the index that names each stream with its
// sizes, and each program with its size and CRC-32. Setup decodes and checks the whole of it
// before it changes anything, so a damaged download is refused, never half installed.
//
// The index, little-endian:
//   "VSKPAYL2"                 8 bytes
//   method                     1 byte: 0 stored, 1 LZMA
//   filter                     1 byte: 0 none, 1 x86 branch filter, 2 split branch filter
//   per stream, in payload order (one; four for the split filter: the code, then the calls,
//   jumps and data references):
//     LZMA properties          5 bytes: lc/lp/pb, dictionary size (zero when stored)
//     packed size              4 bytes: its bytes in the payload (its size when stored)
//     size                     4 bytes: its bytes decoded
//   count                      1 byte, 1 to kMaxPrograms
//   per program, in the order of their bytes:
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

inline constexpr std::string_view kMagic = "VSKPAYL2";
inline constexpr std::size_t kMaxPrograms = 16;
inline constexpr std::size_t kMaxNameBytes = 64;
// Far above any add-on, and a bound on what setup holds in memory: an index that claims
// more bytes of programs, or a stream larger than that, is refused before anything is
// allocated.
inline constexpr std::uint64_t kMaxTotalBytes = 512ull << 20;

enum class Method : std::uint8_t { Stored = 0, Lzma = 1 };
enum class Filter : std::uint8_t { None = 0, X86 = 1, Split = 2 };

struct Stream {
  std::array<std::uint8_t, 5> lzmaProperties{};
  std::uint32_t packed = 0;  // its bytes in the payload
  std::uint32_t size = 0;    // decoded
};

struct Program {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t offset = 0;  // where it starts among the programs' bytes
};

struct Index {
  Method method = Method::Stored;
  Filter filter = Filter::None;
  std::vector<Stream> streams;  // in payload order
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

// Decodes the payload's streams as index says and checks each program's size and CRC-32.
// The failure says why in a few words ("vessik-widget.exe does not match its checksum", "the
// payload does not decode", "out of memory"), for "The installer is damaged; ..." to follow.
base::Result<Unpacked> unpack(std::string_view index, std::string_view payload);

}  // namespace payload
