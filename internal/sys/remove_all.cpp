// Deleting a folder tree through handles: each folder is opened without following links,
// listed through its handle, and its entries are opened relative to it and deleted through
// their own handles. A folder swapped for a junction meanwhile is then only a link that
// goes; nothing outside the tree can be reached.
#include <windows.h>
#include <winternl.h>

#include <optional>
#include <vector>

#include "path/path.h"
#include "sys/error.h"
#include "sys/file_name.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/long_path.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace sys {
namespace {

// Only NtOpenFile opens a name relative to a folder handle. ntdll is part of every process:
// binding it at run time loads nothing and keeps it out of the import table.
using NtOpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                      ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct Nt {
  NtOpenFileFn openFile = nullptr;
  StatusToErrorFn toError = nullptr;
};

template <class Fn>
Fn bind(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

std::optional<Nt> bindNt() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  Nt nt{bind<NtOpenFileFn>(ntdll, "NtOpenFile"),
        bind<StatusToErrorFn>(ntdll, "RtlNtStatusToDosError")};
  if (!nt.openFile || !nt.toError) return std::nullopt;
  return nt;
}

// Open options: the entry itself rather than what a link leads to, synchronous, folders too.
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kSynchronousIo = 0x00000020;
constexpr ULONG kForBackupIntent = 0x00004000;

struct Entry {
  std::wstring name;
  DWORD attributes = 0;  // as the listing shows them
};

// An entry opened for deletion and checked to be that entry.
struct Opened {
  UniqueFile handle;
  DWORD attributes = 0;  // as its handle shows them
  std::wstring name;     // its path on the volume, as the file system reports it
  bool listable = false;
  bool isFolder() const {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
};

// Takes h only when it is the entry named expected. Some systems (Wine) follow a link even
// when asked not to; a delete through such a handle would reach what the link leads to,
// so that entry is refused instead.
base::Result<Opened> verify(UniqueFile h, std::wstring_view expected, bool listable,
                            const std::string& shown) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
    return base::unexpected(lastError("remove", shown));
  }
  auto name = nameOnVolume(h.get(), "remove", shown);
  if (!name) return base::unexpected(name.error());
  if (!expected.empty() && !sameName(*name, expected)) {
    return base::unexpected(osError("remove", shown, ERROR_CANT_ACCESS_FILE));
  }
  return Opened{std::move(h), basic.FileAttributes, std::move(*name), listable};
}

// Opens the entry inside parent by its name, never through a link.
base::Result<Opened> openChild(const Nt& nt, const Opened& parent, const Entry& e,
                               const std::string& shown) {
  const bool folder =
      (e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const ACCESS_MASK access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE |
                             (folder ? FILE_LIST_DIRECTORY : 0);
  const USHORT bytes = static_cast<USHORT>(e.name.size() * sizeof(wchar_t));
  UNICODE_STRING name{bytes, bytes, const_cast<PWSTR>(e.name.data())};
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &name, OBJ_CASE_INSENSITIVE, parent.handle.get(), nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  const NTSTATUS st = nt.openFile(&raw, access, &oa, &io, kShareAll,
                                  kOpenReparsePoint | kSynchronousIo | kForBackupIntent);
  if (st < 0) return base::unexpected(osError("remove", shown, nt.toError(st)));
  return verify(UniqueFile(raw), childName(parent.name, e.name), folder, shown);
}

// The root, opened from its parent folder like any other entry. The way to the parent is
// the caller's own and may pass through links.
base::Result<Opened> openRoot(const Nt& nt, const std::string& root) {
  const std::string clean = path::clean(root);
  const std::string parent = path::dir(clean);
  const std::string base = path::base(clean);
  const DWORD access =
      DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE | FILE_LIST_DIRECTORY;
  if (parent == clean || base == "." || base == ".." || base == "\\") {
    // A volume's root (or a name relative to nothing): no parent to open it from.
    UniqueFile h(CreateFileW(longPath(clean).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return base::unexpected(lastError("remove", root));
    return verify(std::move(h), {}, true, root);
  }
  // How a listing would show the entry (no wildcards here: the name is taken literally).
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(longPath(clean).c_str(), GetFileExInfoStandard, &data)) {
    return base::unexpected(lastError("remove", root));
  }
  UniqueFile p(CreateFileW(longPath(parent).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!p) return base::unexpected(lastError("remove", root));
  auto opened = verify(std::move(p), {}, false, root);
  if (!opened) return base::unexpected(opened.error());
  return openChild(nt, *opened, Entry{wide(base), data.dwFileAttributes}, root);
}

base::Result<std::vector<Entry>> list(HANDLE dir, const std::string& shown) {
  std::vector<Entry> entries;
  std::vector<unsigned char> buf(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS cls = FileFullDirectoryRestartInfo;
  while (true) {
    if (!GetFileInformationByHandleEx(dir, cls, buf.data(), static_cast<DWORD>(buf.size()))) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return entries;
      return base::unexpected(osError("remove", shown, code));
    }
    cls = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buf.data() + at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

}  // namespace

base::Status removeAll(std::string_view rootText) {
  const std::string root(rootText);
  const auto nt = bindNt();
  if (!nt) return base::unexpected(osError("remove", root, ERROR_PROC_NOT_FOUND));
  auto top = openRoot(*nt, root);
  if (!top) {
    if (isNotFound(top.error())) return {};
    return base::unexpected(top.error());
  }
  if (!top->isFolder()) {
    auto s = deleteByHandle(top->handle.get(), top->attributes, root);
    if (!s && isNotFound(s.error())) return {};
    return s;
  }

  struct Dir {
    Opened opened;
    std::string path;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Dir> stack;
  std::optional<base::Error> first;
  auto note = [&](const base::Status& s) {
    if (!s && !isNotFound(s.error()) && !first) first = s.error();
  };
  auto enter = [&](Opened opened, std::string p) {
    auto listed = list(opened.handle.get(), p);
    if (!listed) note(base::unexpected(listed.error()));
    stack.push_back(Dir{std::move(opened), std::move(p),
                        listed ? std::move(*listed) : std::vector<Entry>{}, 0});
  };
  enter(std::move(*top), root);
  while (!stack.empty()) {
    Dir& dir = stack.back();
    if (dir.next == dir.entries.size()) {
      // Its entries are gone; it goes when its handle closes, at the end of this step.
      Dir done = std::move(dir);
      stack.pop_back();
      note(deleteByHandle(done.opened.handle.get(), done.opened.attributes, done.path));
      continue;
    }
    const Entry entry = dir.entries[dir.next++];
    std::string childPath = path::join({dir.path, narrow(entry.name)});
    auto child = openChild(*nt, dir.opened, entry, childPath);
    if (!child) {
      note(base::unexpected(child.error()));
      continue;
    }
    // Only a real folder opened for listing is entered; a link goes itself.
    if (child->isFolder() && child->listable) {
      enter(std::move(*child), std::move(childPath));
      continue;
    }
    note(deleteByHandle(child->handle.get(), child->attributes, childPath));
  }
  if (first) return base::unexpected(*first);
  return {};
}

}  // namespace sys
