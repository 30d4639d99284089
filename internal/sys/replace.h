// The settings file replaced in one step, through links and hard links, and only while it
// still holds what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "sys/side_file.h"
#include "sys/sync.h"

namespace sys {

// What replaceFile must still find at the path: the bytes that were read there, or with
// none, no file at all. The waits run on clock (none: the system's).
struct Expected {
  std::optional<std::string_view> content;
  SwapHooks* hooks = nullptr;
  WaitClock* clock = nullptr;
};

// Replaces the content of the file at path with data, so that at every moment the name
// holds the old bytes or the new ones. An existing file is found through any link first and
// its target is replaced, so the link stays a link: a temporary file beside the target is
// written and flushed with the target's attributes, the old file gets a further name beside
// it (a hard link), and one rename puts the new file in its place; others may hold the old
// file open for reading meanwhile. Where that rename is refused (a program holds the file
// open and the system has no POSIX rename, or the file system has no hard links), the old
// file is renamed aside first and the new one in after it: the name then stands empty for a
// moment, which mendSideFiles puts right if the run ends there; through a link, whose
// target's side files the next run would not find, it fails instead. A target with several
// hard links is rewritten in place after a full copy of its bytes is put beside it (".bak"),
// so every name keeps the file, and mendSideFiles writes them back if the run ends there.
// A failure leaves the old content and nothing beside it but bytes to put back; a success
// clears what earlier replaces left beside it. A read-only target is refused, as a direct
// write would be. Messages name path, or the target where a link led elsewhere and the
// failure is the target's.
//
// With expected, the file must still hold what was read (no file: still none), by content:
// a file's times are not reliable until the handle that wrote it is closed. It is compared
// just before the swap; for an in-place write, once the write's own handle keeps other
// writers out; for a new file, by a rename that takes only a free name. After the swap the
// old file is compared once more under each name it has beside the target, through a handle
// that shares only reading, before that name is deleted: a program that had it open may have
// written to it after the swap. A program that holds it open for writing is waited for up to
// a second. On any difference, or a writer that stays, the other program's bytes stay (put
// back in place) and the failure reads "write PATH: the file was changed meanwhile" (PATH
// named as above), for which isChanged holds.
base::Status replaceFile(std::string_view path, std::string_view data,
                         const Expected* expected = nullptr);

// The code of replaceFile's refusal of a file that changed since it was read: an
// application's own code has bit 29 set, which no system code has.
inline constexpr std::uint32_t kErrorChanged = 1u << 29;
inline bool isChanged(const base::Error& e) { return e.code == kErrorChanged; }

}  // namespace sys
