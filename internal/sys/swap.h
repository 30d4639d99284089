// Programs swapped in whole for the files they replace.
#pragma once

#include <string_view>

#include "base/error.h"

namespace sys {

// Puts data at path as a new file swapped in whole for the file there, so that a failure (a
// full disk, a killed run) leaves the old file or the new one, never a part of either. The
// old file must open for writing as a write over it would: a running program's file, or a
// read-only one, is refused as "open PATH: message". Another program that holds it open to
// read, sharing delete, is no obstacle: it keeps reading the old file. Where the system
// cannot replace such a file in one rename, the old file is renamed aside first, and a run
// killed between the two renames leaves it there for recoverSwap. What a run killed part-way
// left beside path is put right first (recoverSwap). An existing file is found through any
// link, so the link stays a link; the new file keeps the old one's attributes, and has the
// security descriptor its folder gives new files. A failure leaves no file beside it.
base::Status swapInFile(std::string_view path, std::string_view data);

// Reads the whole source, then swaps it in for the destination as swapInFile does.
base::Status copyFile(std::string_view source, std::string_view destination);

// Puts right what a swap of the file name in dir, killed part-way, left: when nothing stands
// under the name, the old file it had set aside goes back, and whatever else it left beside
// it is deleted. An old file that cannot go back yet stays for the next time.
void recoverSwap(std::string_view dir, std::string_view name);

}  // namespace sys
