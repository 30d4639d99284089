// The statusLine entry of Claude Code's settings file: read, changed and written back in
// one step, and once more when another program wrote the file in between.
#include "claude_settings.h"

#include <memory>
#include <new>
#include <optional>

#include "json/json.h"
#include "path/path.h"
#include "shell/posix.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/replace.h"

namespace setup {
namespace {

constexpr std::string_view kKey = "statusLine";

// Settings files hold a few kilobytes. Far larger ones are refused before they are read or
// rewritten: reading takes up to four times the file in memory, and the indented text of
// deeply nested data can be thousands of times longer than the file.
constexpr std::uint64_t kMaxReadBytes = 64ull << 20;
constexpr std::size_t kMaxRewriteBytes = 128u << 20;

// The settings document, and in read the bytes it was read from (none: no file); a missing
// file reads as an empty object.
base::Result<json::Value> load(const std::string& file, std::optional<std::string>& read) {
  read.reset();
  auto content = sys::readFile(file, kMaxReadBytes);
  if (!content) {
    if (sys::isNotFound(content.error())) return json::Value::object();
    if (sys::isTooLarge(content.error())) {
      base::Error e{"read " + file + ": settings file too large (more than 64 MiB)",
                    content.error().code, nullptr};
      e.cause = std::make_shared<const base::Error>(std::move(content.error()));
      return base::unexpected(std::move(e));
    }
    return base::unexpected(content.error());
  }
  // Kept to tell, at the replace, whether another program wrote the file meanwhile.
  read = *content;
  auto parsed = json::parseObject(std::move(*content));  // its long strings stay in the text
  if (!parsed) {
    return base::unexpected(
        base::wrap("parse " + file + ": ", base::Error{parsed.error().message, 0, nullptr}));
  }
  return std::move(*parsed);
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
base::Status memoryGuarded(const std::string& file, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  }
  return base::fail("update " + file + ": out of memory");
}

// Sets the entry to run commandPath.
void setEntry(json::Value& doc, std::string_view commandPath) {
  // A file holding only null reads as no settings yet.
  if (doc.kind() == json::Kind::Null) doc = json::Value::object();
  std::vector<std::pair<std::string, json::Value>> entry;
  entry.emplace_back("command", json::Value(shell::commandForPath(commandPath)));
  entry.emplace_back("type", json::Value("command"));
  doc.set(kKey, json::Value::object(std::move(entry)));
}

// Removes the entry; false when there was none (no file, null, or no key).
bool eraseEntry(json::Value& doc) { return doc.kind() == json::Kind::Object && doc.erase(kKey); }

// Reads the file, sets the entry to run commandPath (or with none removes it) and replaces
// the file, unless there was no entry to remove. Claude Code saves the file itself, so when
// another program wrote it between the read and the replace, its new content is read and
// changed again, once.
// The test's hooks around the swap.
struct SwapHooks final : sys::SwapHooks {
  Meanwhile* meanwhile;
  explicit SwapHooks(Meanwhile* m) : meanwhile(m) {}
  void beforeSwap() override { meanwhile->beforeSwap(); }
  void afterSwap() override { meanwhile->afterSwap(); }
};

base::Status update(std::optional<std::string_view> commandPath, Meanwhile* meanwhile) {
  const std::string file = claudeSettingsPath();
  SwapHooks hooks(meanwhile);
  return memoryGuarded(file, [&]() -> base::Status {
    for (bool again = false;; again = true) {
      std::optional<std::string> read;
      auto doc = load(file, read);
      if (!doc) return base::unexpected(doc.error());
      if (commandPath) {
        setEntry(*doc, *commandPath);
      } else if (!eraseEntry(*doc)) {
        return {};
      }
      if (auto made = sys::mkdirAll(path::dir(file)); !made) return made;
      if (meanwhile) meanwhile->run();
      const sys::Expected expected{read ? std::optional<std::string_view>(*read) : std::nullopt,
                                   meanwhile ? &hooks : nullptr};
      auto saved = save(file, *doc, expected);
      if (saved || !sys::isChanged(saved.error())) return saved;
      // Named by the settings path also where a link led to the file.
      if (again) {
        return base::fail(
            "write " + file + ": the file was changed by another program while setup updated it",
            saved.error().code);
      }
    }
  });
}

}  // namespace

std::string claudeSettingsPath() {
  return path::join({sys::envOrKnownFolder("USERPROFILE", sys::KnownFolder::Profile), ".claude",
                     "settings.json"});
}

base::Status configureClaudeCode(std::string_view commandPath, Meanwhile* meanwhile) {
  return update(commandPath, meanwhile);
}

base::Status removeClaudeCodeSetting(Meanwhile* meanwhile) {
  return update(std::nullopt, meanwhile);
}

void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings) {
  reportStage(c, warnings, configureClaudeCode(commandPath),
              {"Claude Code settings", "  Warning: could not configure Claude Code statusline: ",
               "  Claude Code statusline configured."});
}

void claudeUninstallStage(Console& c, Warnings& warnings) {
  outLine(c, "Removing Claude Code statusline setting...");
  reportStage(c, warnings, removeClaudeCodeSetting(),
              {"Claude Code settings", "  Warning: ", "  Claude Code setting removed."});
}

}  // namespace setup
