// Programs swapped in whole for the files they replace.
#pragma once

#include <string_view>

#include "base/error.h"

namespace sys {

// Puts data at path as a new file swapped in whole for the file there, in one rename that
// replaces it, so that a failure (a full disk, a killed run) leaves the old file or the new
// one at path, never a part of either, nor none. The old file must open for writing as a
// write over it would: a running program's file, or a read-only one, is refused as "open
// PATH: message". What a run killed part-way left beside path is cleared first. An existing
// file is found through any link, so the link stays a link; the new file keeps the old
// one's attributes, and takes its folder's security descriptor. A failure leaves no file
// beside it.
base::Status swapInFile(std::string_view path, std::string_view data);

// Reads the whole source, then swaps it in for the destination as swapInFile does.
base::Status copyFile(std::string_view source, std::string_view destination);

}  // namespace sys
