// The payload of the running image, found, decoded and checked.
#include "carried.h"

#include <algorithm>

#include "locations.h"
#include "sys/module.h"

namespace setup {

base::Result<std::optional<payload::Unpacked>> carriedPrograms() {
  const auto stream = sys::ownResource(kPayloadResource);
  const auto index = sys::ownResource(kPayloadIndexResource);
  if (!stream && !index) return std::optional<payload::Unpacked>();
  if (!stream) return base::fail("the payload is missing");
  if (!index) return base::fail("the payload's index is missing");
  auto unpacked = payload::unpack(*index, *stream);
  if (!unpacked) return base::unexpected(std::move(unpacked.error()));
  // A name the index got wrong would otherwise leave a program out without a word.
  for (const payload::Program& p : unpacked->index.programs) {
    if (std::ranges::find(kBinaries, p.name) == kBinaries.end()) {
      return base::fail("the payload holds an unknown program, " + p.name);
    }
  }
  return std::optional<payload::Unpacked>(std::move(*unpacked));
}

}  // namespace setup
