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

// The settings document and whether the file existed (a missing one reads as {}).
struct Loaded {
  bool exists = false;
  json::Value doc;
};

base::Result<Loaded> load(const std::string& file) {
  auto content = sys::readFile(file);
  if (!content) {
    if (sys::isNotFound(content.error())) return Loaded{false, json::Value::object()};
    return base::unexpected(content.error());
  }
  auto parsed = json::parseObject(*content);
  if (!parsed) {
    return base::unexpected(base::wrap("parse " + file + ": ", base::Error{parsed.error().message, 0, nullptr}));
  }
  return Loaded{true, std::move(*parsed)};
}

base::Status save(const std::string& file, const json::Value& doc) {
  return sys::replaceFile(file, json::write(doc) + "\n");
}

}  // namespace

std::string claudeSettingsPath() {
  return path::join(
      {sys::envOrKnownFolder("USERPROFILE", sys::KnownFolder::Profile), ".claude", "settings.json"});
}

base::Status configureClaudeCode(std::string_view commandPath) {
  const std::string file = claudeSettingsPath();
  auto loaded = load(file);
  if (!loaded) return base::unexpected(loaded.error());
  json::Value doc = std::move(loaded->doc);
  // A file holding only null reads as no settings yet.
  if (doc.kind() == json::Kind::Null) doc = json::Value::object();
  std::vector<json::Value::Member> entry;
  entry.emplace_back("command", json::Value(shell::commandForPath(commandPath)));
  entry.emplace_back("type", json::Value("command"));
  doc.set(std::string(kKey), json::Value::object(std::move(entry)));
  if (auto made = sys::mkdirAll(path::dir(file)); !made) return made;
  return save(file, doc);
}

base::Status removeClaudeCodeSetting() {
  const std::string file = claudeSettingsPath();
  auto loaded = load(file);
  if (!loaded) return base::unexpected(loaded.error());
  if (!loaded->exists || loaded->doc.kind() != json::Kind::Object) return {};
  if (!loaded->doc.erase(kKey)) return {};
  return save(file, loaded->doc);
}

void claudeInstallStage(Console& c, std::string_view commandPath, Warnings& warnings) {
  if (auto s = configureClaudeCode(commandPath); !s) {
    warnings.push_back("Claude Code settings: " + s.error().text);
    errLine(c, "  Warning: could not configure Claude Code statusline: " + s.error().text);
    return;
  }
  outLine(c, "  Claude Code statusline configured.");
}

void claudeUninstallStage(Console& c, Warnings& warnings) {
  outLine(c, "Removing Claude Code statusline setting...");
  if (auto s = removeClaudeCodeSetting(); !s) {
    warnings.push_back("Claude Code settings: " + s.error().text);
    errLine(c, "  Warning: " + s.error().text);
    return;
  }
  outLine(c, "  Claude Code setting removed.");
}

}  // namespace setup
