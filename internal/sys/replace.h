// The settings file replaced in one step, through links and hard links, and only while it
// still holds what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "sys/side_file.h"

namespace sys {

// What replaceFile must still find at the path: the bytes that were read there, or with
// none, no file at all.
struct Expected {
  std::optional<std::string_view> content;
  SwapHooks* hooks = nullptr;
};

// Replaces the content of the file at path with data. An existing file is found through
// any link first and its target is rewritten, so the link stays a link: a temporary file
// beside the target is written, flushed and swapped in with ReplaceFileW, which keeps the
// target's attributes and security descriptor. A target with several hard links is
// rewritten in place after a full copy of it is put beside it, so every name keeps the
// file. A failure leaves the old content and no temporary file. A read-only target is
// refused, as a direct write would be. Messages name path, or the target where a link led
// elsewhere and the failure is the target's.
//
// With expected, the file must still hold what was read (no file: still none), by content:
// a file's times are not reliable until the handle that wrote it is closed. It is compared
// just before the swap; for an in-place write, once the write's own handle keeps other
// writers out; for a new file, by a rename that takes only a free name. And the file the
// swap replaced is compared once more, through a handle that shares nothing, before it is
// deleted: a program that had it open may have written to it after the swap. On any
// difference the other program's bytes stay (put back in place when the swap had gone
// ahead) and the failure reads "write PATH: the file was changed meanwhile" (PATH named as
// above), for which isChanged holds.
base::Status replaceFile(std::string_view path, std::string_view data,
                         const Expected* expected = nullptr);

// The code of replaceFile's refusal of a file that changed since it was read: an
// application's own code has bit 29 set, which no system code has.
inline constexpr std::uint32_t kErrorChanged = 1u << 29;
inline bool isChanged(const base::Error& e) { return e.code == kErrorChanged; }

}  // namespace sys
