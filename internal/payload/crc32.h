// CRC-32 (the IEEE polynomial, as zlib and the packer compute it): what the installer
// checks each carried program against before it installs anything.
#pragma once

#include <cstdint>
#include <string_view>

namespace payload {

std::uint32_t crc32(std::string_view data);

}  // namespace payload
