#include "claude_settings.h"

#include "json/json.h"
#include "path/path.h"
#include "shell/posix.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace setup {
namespace {

constexpr std::string_view kKey = "statusLine";

// The settings document; a missing file reads as an empty object.
base::Result<json::Value> load(const std::string& file) {
  auto content = sys::readFile(file);
  if (!content) {
    if (sys::isNotFound(content.error())) return json::Value::object();
    return base::unexpected(content.error());
  }
  auto parsed = json::parseObject(*content);
  if (!parsed) {
    return base::unexpected(
        base::wrap("parse " + file + ": ", base::Error{parsed.error().message, 0, nullptr}));
  }
  return std::move(*parsed);
}

base::Status save(const std::string& file, const json::Value& doc) {
  return sys::replaceFile(file, json::write(doc) + "\n");
}

}  // namespace

std::string claudeSettingsPath() {
  return path::join({sys::envOrKnownFolder("USERPROFILE", sys::KnownFolder::Profile), ".claude",
                     "settings.json"});
}

base::Status configureClaudeCode(std::string_view commandPath) {
  const std::string file = claudeSettingsPath();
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
}

base::Status removeClaudeCodeSetting() {
  const std::string file = claudeSettingsPath();
  auto loaded = load(file);
  if (!loaded) return base::unexpected(loaded.error());
  // Nothing to remove (no file, null, or no key): the file is not written.
  if (loaded->kind() != json::Kind::Object || !loaded->erase(kKey)) return {};
  return save(file, *loaded);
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
