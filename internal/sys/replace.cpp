// The settings file's replace: in one step, through links, with hard links, and only while
// it still holds what was read; what a killed one left; the writers' lock folder.
#include "sys/replace.h"

#include "path/path.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/side_file.h"
#include "sys/wide.h"

namespace sys {
namespace {

base::Unexpected<base::Error> changed(std::string_view path) {
  return base::fail("write " + std::string(path) + ": the file was changed meanwhile",
                    kErrorChanged);
}

// Whether the rest of the file behind h is content.
bool readsAs(HANDLE h, std::string_view content) {
  auto now = readRest(h, {}, content.size(), content.size());
  return now && *now == content;
}

// Whether nothing is at p (\\?\ form, followed through any link).
bool stillMissing(const std::wstring& p) {
  UniqueFile f(
      CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  return !f && isNotFound(osError("open", {}, GetLastError()));
}

// With expected, a file that appeared meanwhile is a change.
base::Status createIfStillMissing(std::string_view path, std::string_view data,
                                  const Expected* expected) {
  auto made = createNew(path, data, expected ? expected->hooks : nullptr);
  if (!made && expected && !stillMissing(longPath(path))) return changed(path);
  return made;
}

// Deletes side, a name the old file had beside the target, when the file still holds content.
// The handle shares only reading: a reader does not stop it, and no one writes the file
// between the comparison and the delete. A program that holds the file open for writing is
// waited for up to a second. False when it holds other bytes, or a writer stays: another
// program wrote, or may still.
bool deleteIfStill(const std::wstring& side, std::string_view content, WaitClock& clock) {
  const std::uint64_t end = clock.nowMs() + 1000;
  UniqueFile f;
  while (!(f = UniqueFile(CreateFileW(side.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr)))) {
    if (GetLastError() != ERROR_SHARING_VIOLATION || clock.nowMs() >= end) return false;
    clock.sleepMs(100);
  }
  return readsAs(f.get(), content) &&
         static_cast<bool>(deleteByHandle(f.get(), FILE_ATTRIBUTE_NORMAL, {}));
}

// The new file goes in by one rename, after the old one got a further name (olds[0]), so
// that the name always holds one of them; where that is refused, the old one is renamed
// aside (olds[1]) and the new one in, but not through a link (linked): the next run looks
// for what a killed one set aside beside the name, not beside a link's target. Every name
// the old file has beside the target is then compared and deleted, the newest first: a save
// into the old file after the comparison above, or one that went in under the name before
// it was set aside, is there. Its bytes go back in place of ours; where even that is refused,
// they are kept beside it (".bak") for the next run to put back. (A save by rename between
// the link and setup's rename, two calls apart, is the one this does not see; Claude Code
// takes its lock for its saves, which setup holds.)
base::Status replaceTarget(const Target& t, const std::string& shown, std::string_view data,
                           const Expected* expected, bool linked) {
  SwapHooks* hooks = expected ? expected->hooks : nullptr;
  auto temp = writeSideFile(shown, data, keptAttributes(t));
  if (!temp) return base::unexpected(temp.error());
  SideFile olds[2];
  int count = 0;
  auto undo = [&](base::Error err) -> base::Status {
    DeleteFileW(temp->path.c_str());
    if (count) DeleteFileW(olds[0].path.c_str());
    return base::unexpected(std::move(err));
  };
  {
    // Opened for deleting too: a program that holds the file without sharing that keeps both
    // its further name and its rename aside from going again, so neither is made.
    UniqueFile old(CreateFileW(t.path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!old) return undo(lastError("rename", shown));
    if (expected && !(expected->content && readsAs(old.get(), *expected->content))) {
      return undo(changed(shown).error);
    }
  }
  if (hooks) hooks->beforeSwap();
  auto link = freeSideName(shown);
  if (!link) return undo(link.error());
  DWORD code;
  if (CreateHardLinkW(link->path.c_str(), t.path.c_str(), nullptr)) {
    olds[count++] = std::move(*link);
    if (hooks) hooks->linked();
    code = renameReplacing(temp->path, t.path);
    if (code && !isHeldOpen(code)) return undo(osError("rename", shown, code));
  } else {
    code = GetLastError();  // no hard links (FAT): set aside too
  }
  if (code) {
    if (linked) return undo(osError("rename", shown, code));
    auto aside = renameViaAside(temp->path, t.path, shown, hooks);
    if (!aside) return undo(aside.error());
    olds[count++] = std::move(*aside);
  }
  if (hooks) hooks->afterSwap();
  for (int i = count - 1; i >= 0; --i) {
    if (!expected) {
      DeleteFileW(olds[i].path.c_str());
    } else if (!deleteIfStill(olds[i].path, *expected->content,
                              expected->clock ? *expected->clock : systemClock())) {
      if (const DWORD back = renameReplacing(olds[i].path, t.path)) {
        base::Error err = osError("rename", shown, back);
        // Where the next run puts it back; where not even that name is free, its own.
        auto kept = freeSideName(shown, ".bak");
        const bool moved =
            kept && MoveFileExW(olds[i].path.c_str(), kept->path.c_str(), MOVEFILE_WRITE_THROUGH);
        err.text +=
            " (another program's content is in " + (moved ? kept->shown : olds[i].shown) + ")";
        return base::unexpected(std::move(err));
      }
      // An older name is the same file's, but for two saves at once; the next replace's
      // clearing would take it then all the same.
      if (i) DeleteFileW(olds[0].path.c_str());
      return changed(shown);
    }
  }
  return {};
}

// A file with several names (hard links) keeps them all only when written in place. A full
// copy of the old bytes goes beside it first, and they are written back if the new ones
// cannot be. The handle shares no writing, so once it is open and found unchanged, no one
// else writes the file until it is done; a writer that has it open already is a change.
// (A side name of the old file that a program holding it open keeps from going counts as a
// name too, where deletes wait for the last handle.)
base::Status rewriteInPlace(const Target& t, const std::string& shown, std::string_view data,
                            const Expected* expected) {
  UniqueFile f(CreateFileW(t.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  // A program that has the file open for writing may write it at any moment.
  if (!f && expected && GetLastError() == ERROR_SHARING_VIOLATION) return changed(shown);
  if (!f) return base::unexpected(lastError("open", shown));
  auto read = readRest(f.get(), shown, static_cast<std::uint64_t>(-1), 0);
  if (!read) return base::unexpected(read.error());
  const std::string& old = *read;
  if (expected && old != expected->content) return changed(shown);
  // Kept as bytes to put back: a run killed while it writes leaves them for the next one.
  auto backup = writeSideFile(shown, old, FILE_ATTRIBUTE_NORMAL, ".bak");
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

base::Status replaceResolved(std::string_view path, std::string_view data, const Expected* expected,
                             std::string& shown) {
  auto target = resolve(path);
  if (!target) {
    if (!isNotFound(target.error())) return base::unexpected(target.error());
    // Gone since it was read: that was another program's work too.
    if (expected && expected->content) return changed(path);
    return createIfStillMissing(path, data, expected);
  }
  shown = shownTarget(path, target->path);
  if (target->attributes & FILE_ATTRIBUTE_READONLY) {
    return base::unexpected(osError("open", shown, ERROR_ACCESS_DENIED));
  }
  if (target->names > 1) return rewriteInPlace(*target, shown, data, expected);
  return replaceTarget(*target, shown, data, expected, shown != path);
}

}  // namespace

base::Status replaceFile(std::string_view path, std::string_view data, const Expected* expected) {
  std::string shown(path);
  auto r = replaceResolved(path, data, expected, shown);
  if (r) mendSideFiles(shown);
  return r;
}

}  // namespace sys
