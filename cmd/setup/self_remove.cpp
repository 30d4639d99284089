// The removal helper: how an uninstall run from the kept copy starts it, its command line,
// and what it does; and the deletion of the configuration folder around the running copy.
#include "self_remove.h"

#include <windows.h>

#include <charconv>

#include "locations.h"
#include "path/path.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/identity.h"
#include "sys/process.h"
#include "sys/sync.h"
#include "sys/temp.h"

namespace setup {
namespace {

constexpr std::string_view kHelperArgument = "vessik-setup:remove-kept-copy";
// Windows may hold a program's file a moment after its process ended (the image is let go
// when the last reference to the process is, and virus scanners look at it).
constexpr ULONGLONG kInUseWaitMs = 60000;

std::string handleText(HANDLE h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }

std::optional<HANDLE> handleValue(std::string_view s) {
  std::uintptr_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return reinterpret_cast<HANDLE>(v);
}

base::Result<sys::UniqueKernel> inheritableSelf() {
  HANDLE h = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &h,
                       SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
    return base::unexpected(sys::lastError("open", "this process"));
  }
  return sys::UniqueKernel(h);
}

bool inUse(const base::Status& s) {
  return !s &&
         (s.error().code == ERROR_ACCESS_DENIED || s.error().code == ERROR_SHARING_VIOLATION ||
          s.error().code == ERROR_LOCK_VIOLATION);
}

// Whether handle is the kept copy and folder the directory that holds it, as the helper was
// told; a command line typed by hand gets nothing deleted.
bool toldTheTruth(HANDLE file, HANDLE folder) {
  auto where = sys::currentPath(file);
  if (!where || !sys::sameName(path::base(*where), kKeptSetup)) return false;
  auto parent = sys::openIdentity(path::dir(*where), false);
  if (!parent) return false;
  auto a = sys::identity(parent->get());
  auto b = sys::identity(folder);
  return a && b && *a == *b;
}

}  // namespace

base::Status removeKeptCopyAfterExit(std::string_view keptCopy, std::string_view installDir) {
  auto image = sys::readFile(keptCopy);
  if (!image) return base::unexpected(image.error());
  auto file = sys::openIdentity(keptCopy, true);
  if (!file) return base::unexpected(file.error());
  auto folder = sys::openIdentity(installDir, true);
  if (!folder) return base::unexpected(folder.error());
  auto self = inheritableSelf();
  if (!self) return base::unexpected(self.error());
  // Held by this run; without it (a procedure run on its own) the helper simply holds none.
  auto lock = sys::openMutex(instanceLockName(installDir), true);
  HANDLE lockHandle = lock ? lock->get() : nullptr;

  auto helper = sys::writeTempProgram("vessik-meter-setup-", *image);
  if (!helper) return base::unexpected(helper.error());
  std::vector<void*> inherit = {self->get(), file->get(), folder->get(),
                                helper->deleteOnClose.get(), lockHandle};
  if (!lockHandle) inherit.pop_back();
  // Our handles close on return; the helper's copies live on until it ends. It runs in the
  // system folder, never holding the install folder it is about to delete.
  return sys::startDetached(
      helper->path,
      {std::string(kHelperArgument), handleText(self->get()), handleText(file->get()),
       handleText(folder->get()), handleText(lockHandle)},
      inherit, {});
}

std::optional<RemovalHelper> removalHelperArgs(const std::vector<std::string>& args) {
  if (args.size() != 5 || args[0] != kHelperArgument) return std::nullopt;
  RemovalHelper h;
  void** fields[] = {&h.process, &h.keptCopy, &h.installDir, &h.instanceLock};
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = handleValue(args[i + 1]);
    if (!v) return std::nullopt;
    *fields[i] = *v;
  }
  return h;
}

int runRemovalHelper(const RemovalHelper& h) {
  // Everything it was given is closed when it ends, the instance lock last of all.
  sys::UniqueKernel lock(h.instanceLock);
  sys::UniqueKernel process(h.process);
  sys::UniqueFile file(h.keptCopy);
  sys::UniqueFile folder(h.installDir);
  if (GetProcessId(process.get()) == 0) return 1;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return 1;
  // Windows lets go of the image only when the last reference to the process is gone.
  process.reset();
  if (!toldTheTruth(file.get(), folder.get())) return 1;

  const ULONGLONG end = GetTickCount64() + kInUseWaitMs;
  base::Status removed = sys::removeIdentified(file.get(), false);
  while (inUse(removed) && GetTickCount64() < end) {
    Sleep(250);
    removed = sys::removeIdentified(file.get(), false);
  }
  if (!removed) return 1;
  // The delete is done once no handle is left; ours is the last.
  file.reset();
  // A folder that still holds something (the configuration, say) stays.
  return sys::removeIdentified(folder.get(), true) ? 0 : 1;
}

base::Status removeAllExcept(std::string_view root, std::string_view keep) {
  const std::string r = path::clean(root);
  const std::string k = path::clean(keep);
  // The elements of keep after root, when root is one of its parents.
  std::vector<std::string> rest;
  for (std::string p = k;;) {
    const std::string parent = path::dir(p);
    if (parent == p) return sys::removeAll(root);  // the volume reached: not below root
    rest.insert(rest.begin(), path::base(p));
    if (sys::sameName(parent, r)) break;
    p = parent;
  }

  std::optional<base::Error> first;
  std::string dir = r;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    auto entries = sys::listDirectory(dir);
    if (!entries) {
      if (sys::isNotFound(entries.error())) return {};
      return base::unexpected(entries.error());
    }
    bool descend = false;
    for (const sys::DirEntry& e : *entries) {
      const bool isLink = e.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
      const bool onTheWay =
          (i + 1 == rest.size()) || ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink);
      if (sys::sameName(e.name, rest[i]) && onTheWay) {
        descend = true;
        continue;
      }
      if (auto s = sys::removeAll(path::join({dir, e.name})); !s && !first) first = s.error();
    }
    if (!descend) break;
    dir = path::join({dir, rest[i]});
  }
  if (first) return base::unexpected(*first);
  return {};
}

}  // namespace setup
