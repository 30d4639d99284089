// The x86 branch converter, over a whole buffer in one pass.
#include "payload/x86.h"

namespace payload {
namespace {

// A byte that a near address's top byte plausibly is: 0x00 or 0xFF.
bool isTopByte(std::uint8_t b) { return b == 0x00 || b == 0xFF; }

}  // namespace

void x86Convert(std::uint8_t* data, std::size_t size, X86Direction direction) {
  // Which recent E8/E9 bytes (bit per byte back) make a candidate unlikely to be an
  // instruction, and how far back the nearest such byte lies.
  static constexpr bool kAllowed[8] = {true, true, true, false, true, false, false, false};
  static constexpr std::uint32_t kBackBytes[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  if (size < 5) return;
  std::uint32_t mask = 0;
  // Positions wrap at 4 GiB, as the filter's do; the start counts as 5 bytes after the last.
  std::uint32_t last = static_cast<std::uint32_t>(-5);
  const std::size_t limit = size - 5;
  std::size_t i = 0;
  while (i <= limit) {
    if (data[i] != 0xE8 && data[i] != 0xE9) {
      ++i;
      continue;
    }
    const std::uint32_t pos = static_cast<std::uint32_t>(i);
    const std::uint32_t gap = pos - last;
    last = pos;
    if (gap > 5) {
      mask = 0;
    } else {
      for (std::uint32_t k = 0; k < gap; ++k) mask = (mask & 0x77) << 1;
    }
    const std::uint8_t top = data[i + 4];
    // After the shifts above bit 4 is clear, so mask >> 1 < 0x10 keeps it below 8.
    if (isTopByte(top) && kAllowed[(mask >> 1) & 7] && (mask >> 1) < 0x10) {
      std::uint32_t operand = std::uint32_t{top} << 24 | std::uint32_t{data[i + 3]} << 16 |
                              std::uint32_t{data[i + 2]} << 8 | data[i + 1];
      const std::uint32_t next = pos + 5;
      std::uint32_t converted = 0;
      while (true) {
        converted = direction == X86Direction::Encode ? operand + next : operand - next;
        if (mask == 0) break;
        const std::uint32_t back = kBackBytes[(mask >> 1) & 7];
        if (!isTopByte(static_cast<std::uint8_t>(converted >> (24 - back * 8)))) break;
        operand = converted ^ ((1u << (32 - back * 8)) - 1);
      }
      // The top byte is made 0x00 or 0xFF again from bit 24.
      data[i + 4] = static_cast<std::uint8_t>(~(((converted >> 24) & 1) - 1));
      data[i + 3] = static_cast<std::uint8_t>(converted >> 16);
      data[i + 2] = static_cast<std::uint8_t>(converted >> 8);
      data[i + 1] = static_cast<std::uint8_t>(converted);
      i += 5;
      mask = 0;
    } else {
      ++i;
      mask |= 1;
      if (isTopByte(top)) mask |= 0x10;
    }
  }
}

}  // namespace payload
