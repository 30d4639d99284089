// The settings file's replace: in one step, through links, with hard links, and only while
// it still holds what was read.
#include "sys/replace.h"

#include "path/path.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/side_file.h"

namespace sys {
namespace {

base::Unexpected<base::Error> changed(std::string_view path) {
  return base::fail("write " + std::string(path) + ": the file was changed meanwhile",
                    kErrorChanged);
}

// Whether the file at p (\\?\ form, followed through any link) still holds content, or
// with none, is still not there. The handle shares everything, so it keeps no one from the
// file.
bool holds(const std::wstring& p, std::optional<std::string_view> content) {
  UniqueFile f(
      CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return !content && isNotFound(osError("open", {}, GetLastError()));
  if (!content) return false;
  auto now = readRest(f.get(), {}, content->size(), content->size());
  return now && *now == *content;
}

// With expected, a file that appeared meanwhile is a change.
base::Status createIfStillMissing(std::string_view path, std::string_view data,
                                  const Expected* expected) {
  auto made = createNew(path, data, expected ? expected->hooks : nullptr);
  if (!made && expected && !holds(longPath(path), std::nullopt)) return changed(path);
  return made;
}

// Deletes the file the swap replaced, now at backup, when it still holds content: opened
// sharing nothing, no one can write it between the comparison and the delete. A program
// that kept it open (for a moment: a reader, a virus scanner) is waited for up to a second.
// False when it holds other bytes, or stays open: another program wrote, or may still.
bool deleteIfStill(const std::wstring& backup, std::string_view content) {
  UniqueFile f;
  for (int attempt = 0; attempt < 10 && !f; ++attempt) {
    if (attempt > 0) Sleep(100);
    f.reset(CreateFileW(backup.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr));
    if (!f && GetLastError() != ERROR_SHARING_VIOLATION) return false;
  }
  if (!f) return false;
  auto now = readRest(f.get(), {}, content.size(), content.size());
  if (!now || *now != content) return false;
  return static_cast<bool>(deleteByHandle(f.get(), FILE_ATTRIBUTE_NORMAL, {}));
}

// ReplaceFileW gives the new file the old one's security descriptor, attributes and
// identity. The old file goes to a backup name first, so no failure can lose it.
base::Status replaceTarget(const Target& t, const std::string& shown, std::string_view data,
                           const Expected* expected) {
  // Set here as well: not every implementation of ReplaceFileW carries the attributes.
  auto temp = writeSideFile(shown, data, keptAttributes(t));
  if (!temp) return base::unexpected(temp.error());
  auto backup = freeSideName(shown);
  if (!backup || (expected && !holds(t.path, expected->content))) {
    DeleteFileW(temp->path.c_str());
    if (!backup) return base::unexpected(backup.error());
    return changed(shown);
  }
  if (expected && expected->hooks) expected->hooks->beforeSwap();
  if (ReplaceFileW(t.path.c_str(), temp->path.c_str(), backup->path.c_str(), 0, nullptr, nullptr)) {
    if (!expected) {
      DeleteFileW(backup->path.c_str());
      return {};
    }
    if (expected->hooks) expected->hooks->afterSwap();
    // No call compares and swaps in one step, so the old file is looked at once more: a save
    // that came after the comparison above went into it, or went in under the name and was
    // swapped out. Its bytes go back in place of ours.
    if (deleteIfStill(backup->path, *expected->content)) return {};
    if (!MoveFileExW(backup->path.c_str(), t.path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      base::Error err = lastError("rename", shown);
      err.text += " (another program's content is in " + backup->shown + ")";
      return base::unexpected(std::move(err));
    }
    return changed(shown);
  }
  base::Error err = lastError("rename", shown);
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 leaves the old file under the backup name.
  if (!present(t.path) && present(backup->path)) {
    MoveFileExW(backup->path.c_str(), t.path.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  if (present(t.path)) {
    DeleteFileW(temp->path.c_str());
    if (present(backup->path)) DeleteFileW(backup->path.c_str());
    return base::unexpected(std::move(err));
  }
  // Nothing stands under the name: keep what is left and say where.
  err.text += present(backup->path) ? " (the previous content is in " + backup->shown + ")"
                                    : " (the new content is in " + temp->shown + ")";
  return base::unexpected(std::move(err));
}

base::Status overwrite(HANDLE h, std::string_view shown, std::string_view data) {
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    return base::unexpected(lastError("write", shown));
  }
  if (auto w = writeAll(h, shown, data); !w) return w;
  if (!FlushFileBuffers(h)) return base::unexpected(lastError("write", shown));
  return {};
}

// A file with several names (hard links) keeps them all only when written in place. A full
// copy of the old bytes goes beside it first, and they are written back if the new ones
// cannot be. The handle shares no writing, so once it is open and found unchanged, no one
// else writes the file until it is done.
base::Status rewriteInPlace(const Target& t, const std::string& shown, std::string_view data,
                            const Expected* expected) {
  UniqueFile f(CreateFileW(t.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!f) return base::unexpected(lastError("open", shown));
  auto read = readRest(f.get(), shown, static_cast<std::uint64_t>(-1), 0);
  if (!read) return base::unexpected(read.error());
  const std::string& old = *read;
  if (expected && old != expected->content) return changed(shown);
  auto backup = writeSideFile(shown, old, FILE_ATTRIBUTE_NORMAL);
  if (!backup) return base::unexpected(backup.error());
  if (auto put = overwrite(f.get(), shown, data); !put) {
    base::Error err = put.error();
    if (overwrite(f.get(), shown, old)) {
      f.reset();
      DeleteFileW(backup->path.c_str());
    } else {
      err.text += " (the previous content is in " + backup->shown + ")";
    }
    return base::unexpected(std::move(err));
  }
  f.reset();
  DeleteFileW(backup->path.c_str());
  return {};
}

}  // namespace

base::Status replaceFile(std::string_view path, std::string_view data, const Expected* expected) {
  auto target = resolve(path);
  if (!target) {
    if (!isNotFound(target.error())) return base::unexpected(target.error());
    // Gone since it was read: that was another program's work too.
    if (expected && expected->content) return changed(path);
    return createIfStillMissing(path, data, expected);
  }
  const std::string shown = shownTarget(path, target->path);
  if (target->attributes & FILE_ATTRIBUTE_READONLY) {
    return base::unexpected(osError("open", shown, ERROR_ACCESS_DENIED));
  }
  if (target->names > 1) return rewriteInPlace(*target, shown, data, expected);
  return replaceTarget(*target, shown, data, expected);
}

}  // namespace sys
