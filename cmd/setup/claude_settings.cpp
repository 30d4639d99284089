// The statusLine entry of Claude Code's settings file: read, changed and written back in
// one step under Claude Code's own lock, once more when another program wrote the file in
// between; the user's own value kept aside; what keeps Claude Code from showing it.
#include "claude_settings.h"

#include <new>
#include <optional>

#include "json/json.h"
#include "path/path.h"
#include "shell/posix.h"
#include "sys/dir.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/lock_folder.h"
#include "sys/replace.h"

namespace setup {
namespace {

constexpr std::string_view kKey = "statusLine";

// Settings files hold a few kilobytes. Far larger ones are refused before they are read or
// rewritten: reading takes up to four times the file in memory, and the indented text of
// deeply nested data can be thousands of times longer than the file.
constexpr std::uint64_t kMaxReadBytes = 64ull << 20;
constexpr std::size_t kMaxRewriteBytes = 128u << 20;

// Claude Code's lock is waited for this long; it waits about a second for ours.
constexpr unsigned kLockWaitMs = 2000;

// A settings document, and the bytes it was read from (none: no file).
struct Loaded {
  json::Value doc;
  std::optional<std::string> bytes;
};

// A missing file reads as an empty object, and so does a file of zero bytes; a UTF-8
// byte-order mark is passed over. Claude Code reads both these ways, and writes neither.
base::Result<Loaded> load(const std::string& file) {
  auto content = sys::readFile(file, kMaxReadBytes);
  if (!content) {
    if (sys::isNotFound(content.error())) return Loaded{json::Value::object(), std::nullopt};
    if (sys::isTooLarge(content.error())) {
      content.error().text = "read " + file + ": settings file too large (more than 64 MiB)";
    }
    return base::unexpected(std::move(content.error()));
  }
  // Kept to tell, at the replace, whether another program wrote the file meanwhile.
  Loaded loaded{json::Value::object(), *content};
  if (content->starts_with("\xEF\xBB\xBF")) content->erase(0, 3);
  if (content->empty()) return loaded;
  auto parsed = json::parseObject(std::move(*content));  // its long strings stay in the text
  if (!parsed) {
    return base::unexpected(
        base::wrap("parse " + file + ": ", base::Error{parsed.error().message, 0, nullptr}));
  }
  loaded.doc = std::move(*parsed);
  return loaded;
}

// The text is measured once, before it is built, so an oversized one is never made.
base::Status save(const std::string& file, const json::Value& doc, const sys::Expected& expected) {
  const std::size_t size = json::writtenSize(doc) + 1;
  if (size > kMaxRewriteBytes) {
    return base::fail("write " + file + ": settings file too large to rewrite (more than 128 MiB)");
  }
  std::string text;
  text.reserve(size);
  json::write(doc, size - 1, text);
  text += '\n';
  return sys::replaceFile(file, text, &expected);
}

// Memory running out anywhere in the work is that work's failure, like any other: the file
// is left as it was, and the procedure goes on. In setup.exe a string or vector asked to
// grow past its maximum throws std::bad_alloc too (library_throws.cpp).
template <class Work>
auto memoryGuarded(const std::string& file, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  }
  return base::fail("update " + file + ": out of memory");
}

// Whether v is the add-on's entry: type "command" and exactly this command.
bool isOurs(const json::Value* v, std::string_view command) {
  const json::Value* type = v ? v->find("type") : nullptr;
  const json::Value* run = v ? v->find("command") : nullptr;
  return type && run && type->kind() == json::Kind::String && type->string() == "command" &&
         run->kind() == json::Kind::String && run->string() == command;
}

// What the install (with commandPath) or the uninstall makes of the document: the entry
// set, with the user's own value saved first; or the entry removed, or the user's value
// put back, as done says. write says whether the document is to be written back.
base::Status change(json::Value& doc, std::string_view commandPath, bool install, bool& write,
                    Removal& done) {
  write = true;
  done = Removal::Removed;
  const std::string command = shell::commandForPath(commandPath);
  const std::string saved = savedStatusLinePath(commandPath);
  // A file holding only null reads as no settings yet.
  if (doc.kind() == json::Kind::Null) doc = json::Value::object();
  const json::Value* line = doc.find(kKey);
  const bool ours = isOurs(line, command);
  json::Value value;
  if (install) {
    if (!line) {
      // Nothing is replaced: a value saved at an earlier install is not the user's now.
      (void)sys::removeFile(saved);
    } else if (!ours) {
      // Kept as a settings file of one member, read back as one.
      const std::string text = "{\"statusLine\": " + json::write(*line) + "}\n";
      if (auto kept = sys::replaceFile(saved, text); !kept) return base::unexpected(kept.error());
    }
    // Written as text and read back: less code than building it member by member.
    std::string entry = "{\"type\":\"command\",\"command\":";
    json::appendQuoted(entry, command);
    auto parsed = json::parse(entry + "}");
    if (!parsed) return base::fail("update: " + parsed.error().message);
    value = std::move(*parsed);
  } else {
    write = line && ours;
    if (line && !ours) done = Removal::LeftAsIs;
    if (!write) return {};
    auto before = load(saved);
    if (!before) return base::unexpected(before.error());
    // The document is this function's own, so its value may be moved out.
    auto* kept = const_cast<json::Value*>(before->doc.find(kKey));
    if (!kept) {
      doc.erase(kKey);
      return {};
    }
    value = std::move(*kept);
    done = Removal::Restored;
  }
  doc.set(kKey, std::move(value));
  return {};
}

// Under the lock, puts right what a killed run left, reads the file, makes the change (or
// writes nothing) and replaces the file. Claude Code saves the file itself, so when another
// program wrote it between the read and the replace, its new content is read and changed
// again, once.
base::Status update(std::string_view commandPath, bool install, Meanwhile* meanwhile,
                    Removal& done) {
  auto file = claudeSettingsPath();
  if (!file) return base::unexpected(file.error());
  return memoryGuarded(*file, [&]() -> base::Status {
    sys::WaitClock& clock = meanwhile ? meanwhile->clock() : sys::systemClock();
    const sys::FolderLock lock = sys::lockFolder(*file + ".lock", kLockWaitMs, clock);
    sys::mendSideFiles(*file);
    for (bool again = false;; again = true) {
      auto loaded = load(*file);
      if (!loaded) return base::unexpected(loaded.error());
      bool write = false;
      if (auto changed = change(loaded->doc, commandPath, install, write, done); !changed) {
        return changed;
      }
      if (!write) return {};
      if (auto made = sys::mkdirAll(path::dir(*file)); !made) return base::unexpected(made.error());
      if (meanwhile) meanwhile->run();
      const sys::Expected expected{loaded->bytes, meanwhile, &clock};
      auto saved = save(*file, loaded->doc, expected);
      if (saved || !sys::isChanged(saved.error())) return saved;
      // Named by the settings path also where a link led to the file.
      if (again) {
        return base::fail(
            "write " + *file + ": the file was changed by another program while setup updated it",
            saved.error().code);
      }
    }
  });
}

}  // namespace

base::Result<std::string> claudeSettingsPath() {
  std::string dir = sys::getEnv("CLAUDE_CONFIG_DIR");
  const bool profile = dir.empty();
  if (profile) {
    dir = sys::envOrKnownFolder("USERPROFILE", sys::KnownFolder::Profile);
  } else if (!path::isAbsolute(dir)) {
    return base::fail("CLAUDE_CONFIG_DIR is not an absolute path: " + dir);
  }
  return path::join({dir, profile ? ".claude" : "", "settings.json"});
}

std::string claudeManagedDir() {
  auto programs = sys::knownFolder(sys::KnownFolder::ProgramFiles);
  return programs ? path::join({*programs, "ClaudeCode"}) : std::string();
}

std::string savedStatusLinePath(std::string_view commandPath) {
  return path::join({path::dir(commandPath), "statusline-before-install.json"});
}

base::Status configureClaudeCode(std::string_view commandPath, Meanwhile* meanwhile) {
  Removal done;
  return update(commandPath, true, meanwhile, done);
}

base::Status removeClaudeCodeSetting(std::string_view commandPath, Removal& done,
                                     Meanwhile* meanwhile) {
  auto removed = update(commandPath, false, meanwhile, done);
  if (removed) (void)sys::removeFile(savedStatusLinePath(commandPath));
  return removed;
}

std::vector<std::string> whatHidesTheStatusLine(const std::string& settings,
                                                std::string_view managedDir) {
  // What hides the entry: a key set, whether only managed settings count there, and the
  // text around the file's path.
  static constexpr struct {
    std::string_view key;
    bool managedOnly;
    std::string_view before, after;
  } kHiders[] = {
      {"disableAllHooks", false,
       "Claude Code will not show the status line: disableAllHooks is true in ", ""},
      {"allowManagedHooksOnly", true,
       "Claude Code will not show the status line: ", " allows only managed hooks"},
      {kKey, true, "Claude Code shows the status line set in ", " instead"},
  };
  std::vector<std::string> why;
  auto look = [&](const std::string& file, bool managed) {
    auto loaded = load(file);
    if (!loaded) return;
    for (const auto& h : kHiders) {
      const json::Value* v = loaded->doc.find(h.key);
      // Hooks turned off by true; a status line by any value.
      const bool set = v && (h.key == kKey ? v->kind() != json::Kind::Null
                                           : v->kind() == json::Kind::Bool && v->boolean());
      if (set && (managed || !h.managedOnly)) {
        why.push_back(std::string(h.before).append(file).append(h.after));
      }
    }
  };
  try {
    look(settings, false);
    if (managedDir.empty()) return why;
    look(path::join({managedDir, "managed-settings.json"}), true);
    // The drop-ins in the order the folder lists them: by name on NTFS.
    const std::string dropIns = path::join({managedDir, "managed-settings.d"});
    auto entries = sys::listDirectory(dropIns);
    if (!entries) return why;
    for (const sys::DirEntry& e : *entries) {
      if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY) && e.name.size() > 5 &&
          sys::sameName(std::string_view(e.name).substr(e.name.size() - 5), ".json")) {
        look(path::join({dropIns, e.name}), true);
      }
    }
  } catch (const std::bad_alloc&) {
  }
  return why;
}

void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings) {
  const base::Status set = configureClaudeCode(commandPath);
  reportStage(c, warnings, set,
              {"Claude Code settings", "  Warning: could not configure Claude Code statusline: ",
               "  Claude Code statusline configured."});
  auto file = claudeSettingsPath();
  if (!set || !file) return;
  for (const std::string& why : whatHidesTheStatusLine(*file, claudeManagedDir())) {
    errLine(c, "  Warning: " + why);
    warnings.push_back("Claude Code settings: " + why);
  }
}

void claudeUninstallStage(Console& c, std::string_view commandPath, Warnings& warnings) {
  outLine(c, "Removing Claude Code statusline setting...");
  static constexpr std::string_view kDone[] = {
      "  Claude Code setting removed.",
      "  Claude Code status line restored to the one set before install.",
      "  Claude Code status line left as it is: it is not this add-on's."};
  Removal done = Removal::Removed;
  const base::Status removed = removeClaudeCodeSetting(commandPath, done);
  reportStage(c, warnings, removed, {"Claude Code settings", "  Warning: ", kDone[int(done)]});
}

}  // namespace setup
