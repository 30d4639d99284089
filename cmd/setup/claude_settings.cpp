#include "claude_settings.h"

#include <memory>
#include <new>

#include "json/json.h"
#include "path/path.h"
#include "shell/posix.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace setup {
namespace {

constexpr std::string_view kKey = "statusLine";

// Settings files hold a few kilobytes. Far larger ones are refused before they are read or
// rewritten: reading takes up to four times the file in memory, and the indented text of
// deeply nested data can be thousands of times longer than the file.
constexpr std::uint64_t kMaxReadBytes = 64ull << 20;
constexpr std::size_t kMaxRewriteBytes = 128u << 20;

// The settings document; a missing file reads as an empty object.
base::Result<json::Value> load(const std::string& file) {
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
  auto parsed = json::parseObject(std::move(*content));  // its long strings stay in the text
  if (!parsed) {
    return base::unexpected(
        base::wrap("parse " + file + ": ", base::Error{parsed.error().message, 0, nullptr}));
  }
  return std::move(*parsed);
}

// The text is measured once, before it is built, so an oversized one is never made.
base::Status save(const std::string& file, const json::Value& doc) {
  const std::size_t size = json::writtenSize(doc) + 1;
  if (size > kMaxRewriteBytes) {
    return base::fail("write " + file + ": settings file too large to rewrite (more than 128 MiB)");
  }
  std::string text;
  text.reserve(size);
  json::write(doc, size - 1, text);
  text += '\n';
  return sys::replaceFile(file, text);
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

}  // namespace

std::string claudeSettingsPath() {
  return path::join({sys::envOrKnownFolder("USERPROFILE", sys::KnownFolder::Profile), ".claude",
                     "settings.json"});
}

base::Status configureClaudeCode(std::string_view commandPath) {
  const std::string file = claudeSettingsPath();
  return memoryGuarded(file, [&]() -> base::Status {
    auto loaded = load(file);
    if (!loaded) return base::unexpected(loaded.error());
    json::Value doc = std::move(*loaded);
    // A file holding only null reads as no settings yet.
    if (doc.kind() == json::Kind::Null) doc = json::Value::object();
    std::vector<std::pair<std::string, json::Value>> entry;
    entry.emplace_back("command", json::Value(shell::commandForPath(commandPath)));
    entry.emplace_back("type", json::Value("command"));
    doc.set(kKey, json::Value::object(std::move(entry)));
    if (auto made = sys::mkdirAll(path::dir(file)); !made) return made;
    return save(file, doc);
  });
}

base::Status removeClaudeCodeSetting() {
  const std::string file = claudeSettingsPath();
  return memoryGuarded(file, [&]() -> base::Status {
    auto loaded = load(file);
    if (!loaded) return base::unexpected(loaded.error());
    // Nothing to remove (no file, null, or no key): the file is not written.
    if (loaded->kind() != json::Kind::Object || !loaded->erase(kKey)) return {};
    return save(file, *loaded);
  });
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
