// The split branch filter of the payload: the 4-byte operands of calls (E8), jumps (E9 and
// 0F 80-8F) and RIP-relative data references (LEA, MOV load and MOV store with REX.W:
// 48 or 4C, then 8D, 8B or 89, then a ModRM byte of mod 00 and r/m 101) are taken out of the
// code into three streams of their own, so that the code, the call targets and the jump
// displacements each compress on their own terms. Each program is converted on its own,
// positions counting from its start:
//   - scanning from its first byte, an opcode above whose operand lies wholly within the
//     program is a candidate: its opcode bytes stay in the code stream and scanning goes on
//     after the operand; any other byte stays in the code stream and scanning goes on at the
//     next one;
//   - each candidate puts one entry, four bytes big-endian, into its stream: for a call or a
//     data reference the target (the operand plus the position after it, modulo 2^32), for a
//     jump the operand as it is; or 0xFFFFFFFF, which says that the operand stayed in the
//     code stream, after the opcode.
// Which operands move is the encoder's choice (scripts/pack_payload.py moves those that look
// real); the decoder takes whatever the entries say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace payload {

// The streams after the code stream, in the payload's order.
enum SplitEntries : std::size_t { kCalls, kJumps, kData, kEntryStreams };

// What the decoder reads, advanced as it goes. The code stream may lie in the output buffer
// itself, behind the part not yet written: the decoder never writes past what it has read.
struct SplitStreams {
  const std::uint8_t* code = nullptr;
  std::size_t codeSize = 0;
  std::array<std::string_view, kEntryStreams> entries;
  bool empty() const {
    return codeSize == 0 && entries[kCalls].empty() && entries[kJumps].empty() &&
           entries[kData].empty();
  }
};

// Rebuilds the next program, size bytes, into out from the streams; false when they do not
// hold it (too few bytes in one of them).
bool splitDecode(SplitStreams& in, std::uint8_t* out, std::size_t size);

// The streams of programs, code first: an encoder for the tests and the fuzzer that moves
// every operand whose value (target or displacement) points into its program, as the packer
// does for a program without a PE header.
std::array<std::string, 1 + kEntryStreams> splitEncode(std::span<const std::string_view> programs);

}  // namespace payload
