// The split branch filter: the decoder setup runs, and an encoder for tests.
#include "payload/split.h"

#include <algorithm>

namespace payload {
namespace {

// The entry that leaves the operand in the code stream.
constexpr std::uint32_t kKept = 0xFFFFFFFF;

// The length of the opcode at p whose operand the filter takes (1 to 3), or 0, and the
// stream of its entry. avail is the room from p: the opcode and its operand must fit in it,
// and only the opcode's bytes are read.
std::size_t opcode(const std::uint8_t* p, std::size_t avail, std::size_t& stream) {
  if (avail >= 5 && (p[0] == 0xE8 || p[0] == 0xE9)) {
    stream = p[0] == 0xE8 ? kCalls : kJumps;
    return 1;
  }
  if (avail >= 6 && p[0] == 0x0F && (p[1] & 0xF0) == 0x80) {
    stream = kJumps;
    return 2;
  }
  if (avail >= 7 && (p[0] == 0x48 || p[0] == 0x4C) &&
      (p[1] == 0x89 || p[1] == 0x8B || p[1] == 0x8D) && (p[2] & 0xC7) == 0x05) {
    stream = kData;
    return 3;
  }
  return 0;
}

std::uint32_t bigEndian(std::string_view b) {
  return std::uint32_t{static_cast<unsigned char>(b[0])} << 24 |
         std::uint32_t{static_cast<unsigned char>(b[1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[2])} << 8 | static_cast<unsigned char>(b[3]);
}

// Whether b may open an opcode above: most bytes do not, and are copied as they come.
bool mayOpen(std::uint8_t b) { return (b & 0xFE) == 0xE8 || b == 0x0F || (b & 0xFB) == 0x48; }

}  // namespace

bool splitDecode(SplitStreams& in, std::uint8_t* out, std::size_t size) {
  std::size_t q = 0;
  while (q < size) {
    const std::size_t limit = std::min(size - q, in.codeSize);
    std::size_t run = 0;
    // Copied forward a byte at a time, here and below: the code may lie ahead of out in
    // the same buffer.
    while (run < limit && !mayOpen(in.code[run])) {
      out[q + run] = in.code[run];
      ++run;
    }
    q += run;
    in.code += run;
    in.codeSize -= run;
    if (q == size) break;
    if (in.codeSize == 0) return false;
    std::size_t stream = 0;
    // A damaged payload may hold fewer code bytes than the program has left: at most those
    // are read (a candidate leaves at least its opcode in the code stream).
    const std::size_t length = opcode(in.code, std::min(size - q, in.codeSize + 4), stream);
    const std::size_t literal = length ? length : 1;
    for (std::size_t i = 0; i < literal; ++i) out[q + i] = in.code[i];
    q += literal;
    in.code += literal;
    in.codeSize -= literal;
    if (length == 0) continue;
    std::string_view& entries = in.entries[stream];
    if (entries.size() < 4) return false;
    const std::uint32_t value = bigEndian(entries);
    entries.remove_prefix(4);
    if (value == kKept) {
      if (in.codeSize < 4) return false;
      for (std::size_t i = 0; i < 4; ++i) out[q + i] = in.code[i];
      in.code += 4;
      in.codeSize -= 4;
    } else {
      const std::uint32_t operand =
          stream == kJumps ? value : value - static_cast<std::uint32_t>(q + 4);
      for (std::size_t i = 0; i < 4; ++i)
        out[q + i] = static_cast<std::uint8_t>(operand >> (8 * i));
    }
    q += 4;
  }
  return true;
}

std::array<std::string, 1 + kEntryStreams> splitEncode(std::span<const std::string_view> programs) {
  std::array<std::string, 1 + kEntryStreams> streams;
  std::string& code = streams[0];
  for (std::string_view program : programs) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(program.data());
    const std::size_t n = program.size();
    std::size_t q = 0;
    while (q < n) {
      std::size_t stream = 0;
      const std::size_t length = opcode(p + q, n - q, stream);
      if (length == 0) {
        code += program[q++];
        continue;
      }
      code += program.substr(q, length);
      q += length;
      const std::uint32_t operand = std::uint32_t{p[q]} | std::uint32_t{p[q + 1]} << 8 |
                                    std::uint32_t{p[q + 2]} << 16 | std::uint32_t{p[q + 3]} << 24;
      const std::uint32_t target = operand + static_cast<std::uint32_t>(q + 4);
      std::uint32_t value = stream == kJumps ? operand : target;
      if (target >= n || value == kKept) {
        value = kKept;
        code += program.substr(q, 4);
      }
      for (int shift = 24; shift >= 0; shift -= 8) {
        streams[1 + stream] += static_cast<char>(value >> shift);
      }
      q += 4;
    }
  }
  return streams;
}

}  // namespace payload
