// The programs a single-file installer carries in its own image, decoded and checked as a
// whole before the install changes anything.
#pragma once

#include <optional>

#include "base/error.h"
#include "payload/payload.h"

namespace setup {

// The image's resources that hold the payload and its index.
inline constexpr std::string_view kPayloadResource = "vessik-payload";
inline constexpr std::string_view kPayloadIndexResource = "vessik-index";

// What the running image carries: none for a plain setup (no payload), else every program,
// each of them one of the binaries, its size and checksum as the index says. A payload
// that is there but damaged fails with the reason, in a few words.
base::Result<std::optional<payload::Unpacked>> carriedPrograms();

}  // namespace setup
