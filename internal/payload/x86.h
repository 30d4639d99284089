// The x86 branch filter of the payload: the operands of CALL (E8) and JMP (E9) rel32
// instructions, which a compiler makes relative, are stored absolute, so that calls of one
// function repeat byte for byte and compress far better. The same conversion as xz's x86
// filter (liblzma's FILTER_X86), with which the packer encodes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace payload {

enum class X86Direction { Encode, Decode };

// Converts data[0, size) in place as one whole stream that starts at position 0; the last
// four bytes, which cannot hold a whole instruction, stay as they are.
void x86Convert(std::uint8_t* data, std::size_t size, X86Direction direction);

}  // namespace payload
