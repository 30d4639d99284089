// The statusLine entry of Claude Code's settings, through the real setup.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "links.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::readText;
using harness::writeText;

class ClaudeSettingsTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string settings = box.settingsPath();
  // The command as written into the file: forward slashes, JSON-escaped.
  std::string command() const {
    std::string p = path::join({box.installDir(), "vessik-meter.exe"});
    for (char& c : p) {
      if (c == '\\') c = '/';
    }
    return p;
  }
  std::string entry(const std::string& indent = "  ") const {
    return indent + "\"statusLine\": {\n" + indent + "  \"command\": \"" + command() + "\",\n" +
           indent + "  \"type\": \"command\"\n" + indent + "}";
  }
  harness::RunResult run(std::vector<std::string> args = {}) {
    const bool install = args.empty();
    if (install) box.addBinaries();
    auto o = box.options(std::move(args));
    o.input = harness::Input::Pipe;
    o.env["PATH"] = box.tools;
    auto r = harness::runToEnd(o);
    EXPECT_EQ(r.exitCode, 0u);
    if (install) {
      widgetStarts =
          harness::waitFor([&] { return box.log().find("widget started") != std::string::npos; });
    }
    // The widget an install started would keep its binary from the next run.
    harness::killProcessesUnder(box.root);
    return r;
  }
  bool widgetStarts = false;  // whether the last install started the widget
  // A settings file that setup must leave alone: install and uninstall warn with why, the
  // bytes stay, and the install still starts the widget.
  void expectRefused(const std::string& content, const std::string& why) {
    writeText(settings, content);
    auto r = run();
    EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " + why + "\n");
    EXPECT_TRUE(readText(settings) == content) << "the settings file changed";
    EXPECT_TRUE(widgetStarts) << box.log();
    EXPECT_NE(r.out.find("Installation complete!"), std::string::npos) << r.out;
    auto u = run({"-uninstall"});
    EXPECT_EQ(u.err, "  Warning: " + why + "\n");
    EXPECT_TRUE(readText(settings) == content) << "the settings file changed";
    EXPECT_NE(u.out.find("Uninstall complete."), std::string::npos) << u.out;
  }
};

TEST_F(ClaudeSettingsTest, NoFileCreatesFolderAndEntryThenUninstallLeavesEmptyObject) {
  auto r = run();
  EXPECT_NE(r.out.find("\n  Claude Code statusline configured.\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(readText(settings), "{\n" + entry() + "\n}\n");
  auto u = run({"-uninstall"});
  EXPECT_NE(
      u.out.find("Removing Claude Code statusline setting...\n  Claude Code setting removed.\n\n"),
      std::string::npos)
      << u.out << u.err;
  EXPECT_EQ(readText(settings), "{}\n");
}

TEST_F(ClaudeSettingsTest, OtherSettingsKeptSortedAndReindented) {
  writeText(settings,
            "{\"theme\":\"dark\",\"env\":{\"B\":\"<&>\",\"A\":\"1\"},\"n\":12345678901234567890,"
            "\"list\":[1,2.50,{}],\"model\":\"opus\",\"theme\":\"light\"}");
  run();
  EXPECT_EQ(readText(settings),
            "{\n"
            "  \"env\": {\n"
            "    \"A\": \"1\",\n"
            "    \"B\": \"\\u003c\\u0026\\u003e\"\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"model\": \"opus\",\n"
            "  \"n\": 12345678901234567000,\n" +
                entry() +
                ",\n"
                "  \"theme\": \"light\"\n"
                "}\n");
}

// The user's own status line is saved in the install folder before the entry replaces it,
// kept over a reinstall, and put back at uninstall; one the user set after installing stays.
TEST_F(ClaudeSettingsTest, UsersOwnStatusLineIsKeptAndPutBack) {
  const std::string mine = R"({"type":"command","command":"mine.sh","padding":2})";
  const std::string saved = path::join({box.installDir(), "statusline-before-install.json"});
  const std::string removed = "  Claude Code setting removed.\n";
  const std::string restored =
      "  Claude Code status line restored to the one set before install.\n";
  const std::string leftAlone =
      "  Claude Code status line left as it is: it is not this add-on's.\n";
  struct Case {
    const char* name;
    std::string before;        // the user's statusLine member, or none
    std::string afterInstall;  // what the user sets once installed, or none
    std::string done;          // the uninstall's line
    std::string left;          // the file after the uninstall
  } cases[] = {
      {"the user's own", R"("statusLine":)" + mine, "", restored,
       "{\n  \"a\": true,\n  \"statusLine\": {\n    \"command\": \"mine.sh\",\n"
       "    \"padding\": 2,\n    \"type\": \"command\"\n  }\n}\n"},
      {"a string", R"("statusLine":"odd")", "", restored,
       "{\n  \"a\": true,\n  \"statusLine\": \"odd\"\n}\n"},
      {"none", "", "", removed, "{\n  \"a\": true\n}\n"},
      {"another set after the install", R"("statusLine":)" + mine,
       R"({"a":true,"statusLine":{"type":"command","command":"new.sh"}})", leftAlone,
       R"({"a":true,"statusLine":{"type":"command","command":"new.sh"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(settings, "{\"a\":true" + (c.before.empty() ? "" : "," + c.before) + "}");
    run();
    EXPECT_EQ(readText(settings), "{\n  \"a\": true,\n" + entry() + "\n}\n");
    EXPECT_EQ(exists(saved), !c.before.empty());
    const std::string kept = exists(saved) ? readText(saved) : "";
    // A reinstall over the add-on's own entry keeps what was saved.
    run();
    EXPECT_EQ(exists(saved) ? readText(saved) : "", kept);
    if (!c.afterInstall.empty()) writeText(settings, c.afterInstall);
    auto u = run({"-uninstall"});
    EXPECT_NE(u.out.find("Removing Claude Code statusline setting...\n" + c.done + "\n"),
              std::string::npos)
        << u.out;
    EXPECT_EQ(u.err, "");
    EXPECT_EQ(readText(settings), c.left);
    EXPECT_FALSE(exists(saved));
  }
}

TEST_F(ClaudeSettingsTest, BrokenFileIsAWarningAndUntouched) {
  const std::string broken = "{\"a\": 1,}\n";
  writeText(settings, broken);
  auto r = run();
  const std::string why =
      "parse " + settings + ": invalid character '}' looking for beginning of object key string";
  EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " + why + "\n");
  EXPECT_EQ(readText(settings), broken);
  auto u = run({"-uninstall"});
  EXPECT_EQ(u.err, "  Warning: " + why + "\n");
  EXPECT_EQ(readText(settings), broken);
}

// As Claude Code reads them: a UTF-8 byte-order mark is passed over (and not written back), a
// file of zero bytes is no settings, which the uninstall leaves as it is. A byte-order mark
// before nothing is no settings either; white space alone is no JSON.
TEST_F(ClaudeSettingsTest, ByteOrderMarkAndEmptyFileAreReadAsClaudeCodeReadsThem) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string content;
    std::string installed;    // empty: refused with why
    std::string uninstalled;  // after an uninstall of what the install left
    std::string why;
  } cases[] = {
      {"byte-order mark", bom + R"({"theme":"dark"})",
       "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n", "{\n  \"theme\": \"dark\"\n}\n", ""},
      {"zero bytes", "", "{\n" + entry() + "\n}\n", "{}\n", ""},
      {"a byte-order mark alone", bom, "{\n" + entry() + "\n}\n", "{}\n", ""},
      {"white space alone", " \n", "", "", "unexpected end of JSON input"},
      {"two byte-order marks", bom + bom + "{}", "", "",
       "invalid character '\xC3\xAF' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(settings, c.content);
    auto r = run();
    if (c.installed.empty()) {
      EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: parse " + settings +
                           ": " + c.why + "\n");
      EXPECT_EQ(readText(settings), c.content);
      continue;
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readText(settings), c.installed);
    run({"-uninstall"});
    EXPECT_EQ(readText(settings), c.uninstalled);
  }
  // The uninstall leaves a file of zero bytes as it is, not even opened for writing: held
  // here sharing only reading, any open for writing would fail and be a warning.
  writeText(settings, "");
  {
    harness::HeldFile held(settings);
    ASSERT_TRUE(held.held());
    auto u = run({"-uninstall"});
    EXPECT_NE(u.out.find("  Claude Code setting removed.\n"), std::string::npos) << u.out;
    EXPECT_EQ(u.err, "");
  }
  EXPECT_EQ(readText(settings), "");
}

// CLAUDE_CONFIG_DIR names the folder Claude Code reads instead of the profile's .claude, for
// both stages; a relative one, which each Claude Code session would take from its own current
// folder, is refused and nothing is written.
TEST_F(ClaudeSettingsTest, ClaudeConfigDirIsTheFolderClaudeCodeReads) {
  const std::string dir = path::join({box.root, "accounts", "work"});
  box.addBinaries();
  auto withDir = [&](std::vector<std::string> args, const std::string& value) {
    auto o = box.options(std::move(args));
    o.input = harness::Input::Pipe;
    o.env["PATH"] = box.tools;
    o.env["CLAUDE_CONFIG_DIR"] = value;
    auto r = harness::runToEnd(o);
    harness::killProcessesUnder(box.root);
    EXPECT_EQ(r.exitCode, 0u);
    return r;
  };
  auto r = withDir({}, dir);
  EXPECT_EQ(r.err, "");
  const std::string there = path::join({dir, "settings.json"});
  EXPECT_EQ(readText(there), "{\n" + entry() + "\n}\n");
  EXPECT_FALSE(exists(path::dir(settings)));
  withDir({"-uninstall"}, dir);
  EXPECT_EQ(readText(there), "{}\n");

  for (const std::string relative : {"work", "accounts\\work"}) {
    SCOPED_TRACE(relative);
    const std::string why = "CLAUDE_CONFIG_DIR is not an absolute path: " + relative;
    auto i = withDir({}, relative);
    EXPECT_EQ(i.err, "  Warning: could not configure Claude Code statusline: " + why + "\n");
    auto u = withDir({"-uninstall"}, relative);
    EXPECT_EQ(u.err, "  Warning: " + why + "\n");
    EXPECT_EQ(harness::names(box.work), std::vector<std::string>{});
  }
  EXPECT_FALSE(exists(path::dir(settings)));
}

// What keeps Claude Code from showing the entry is said after it is written: a warning, and
// the run still ends with status 0.
TEST_F(ClaudeSettingsTest, HooksTurnedOffIsAWarning) {
  writeText(settings, R"({"disableAllHooks":true})");
  auto r = run();
  EXPECT_NE(r.out.find("  Claude Code statusline configured.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "  Warning: Claude Code will not show the status line: disableAllHooks is true in " +
                settings + "\n");
  EXPECT_EQ(readText(settings), "{\n  \"disableAllHooks\": true,\n" + entry() + "\n}\n");
}

// An update ended at each of its moments, as a kill or a power cut ends it, leaves the
// settings file with the old bytes or the new ones, and the next run puts right what it left.
// Only where the one replacing rename is refused (a program holds the file open and the
// system has no POSIX rename, as under Wine) is the old file set aside before the new one
// goes in; ended right there, the name stands empty, and the next run puts the old file back
// before it reads.
TEST_F(ClaudeSettingsTest, AnUpdateKilledAtEachMomentLeavesOldOrNewAndTheNextRunMendsIt) {
  const std::string dark = "{\n  \"theme\": \"dark\"\n}\n";
  const std::string withEntry = "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n";
  const std::string moment = path::join({box.root, "moment.txt"});
  struct Case {
    bool install;
    bool held;
  } cases[] = {{true, false}, {true, true}, {false, false}};
  for (const Case& c : cases) {
    const std::string old = c.install ? dark : withEntry, now = c.install ? withEntry : dark;
    std::vector<std::string> moments;
    for (int step = 1; step < 10; ++step) {
      SCOPED_TRACE(std::string(c.install ? "install" : "uninstall") + (c.held ? ", held" : "") +
                   ", ended at moment " + std::to_string(step));
      writeText(settings, old);
      harness::RunOptions o = box.options({c.install ? "install" : "uninstall",
                                           path::join({box.installDir(), "vessik-meter.exe"}),
                                           std::to_string(step), moment});
      o.program = path::join({harness::binDir(), "killed_update.exe"});
      if (c.held) o.args.push_back("hold");
      auto k = harness::runToEnd(o);
      if (k.exitCode == 0) break;
      ASSERT_EQ(k.exitCode, 99u) << k.err;
      moments.push_back(readText(moment));
      const std::vector<std::string> left = harness::names(path::dir(settings));
      if (exists(settings)) {
        const std::string bytes = readText(settings);
        EXPECT_TRUE(bytes == old || bytes == now) << bytes;
      } else {
        EXPECT_EQ(moments.back(), "setAside");
        bool oldBeside = false;
        for (const std::string& n : left) {
          oldBeside |= n.ends_with(".old") && readText(path::join({path::dir(settings), n})) == old;
        }
        EXPECT_TRUE(oldBeside) << "the old bytes are not beside the file";
      }
      // The killed run's lock stays; Claude Code breaks it after a second, setup waits two
      // seconds for it (ALockLeftByAKilledClaudeCodeIsWaitedOutAndLeft). Broken here.
      EXPECT_TRUE(RemoveDirectoryW(sys::wide(settings + ".lock").c_str()));
      auto next =
          run(c.install ? std::vector<std::string>{} : std::vector<std::string>{"-uninstall"});
      EXPECT_EQ(next.err, "");
      EXPECT_EQ(readText(settings), now);
      EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
    }
    std::vector<std::string> expected{"read", "beforeSwap", "linked", "afterSwap"};
    if (c.held && harness::underWine()) expected.insert(expected.begin() + 3, "setAside");
    EXPECT_EQ(moments, expected);
  }
}

// What an earlier version of setup left when it was killed between the two renames of its
// swap: no settings file, the user's settings beside it. The next run puts them back first.
TEST_F(ClaudeSettingsTest, SettingsAKilledRunLeftBesideThemAreBackBeforeTheRead) {
  const std::string dir = path::dir(settings);
  writeText(path::join({dir, ".settings.json.4242.0.old"}), R"({"theme":"dark"})");
  writeText(path::join({dir, ".settings.json.4242.0.tmp"}), "{\n" + entry() + "\n}\n");
  // Not of the pattern: left alone.
  writeText(path::join({dir, ".settings.json.4242.old"}), "{}");
  writeText(path::join({dir, "settings.json.bak"}), "{}");
  run();
  EXPECT_EQ(readText(settings), "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n");
  EXPECT_EQ(harness::names(dir), (std::vector<std::string>{".settings.json.4242.old",
                                                           "settings.json", "settings.json.bak"}));
}

// A Claude Code that was killed while it held its lock: setup waits two seconds for it, then
// goes on without it and leaves the folder as it found it.
TEST_F(ClaudeSettingsTest, ALockLeftByAKilledClaudeCodeIsWaitedOutAndLeft) {
  writeText(settings, R"({"theme":"dark"})");
  const std::string lock = settings + ".lock";
  ASSERT_TRUE(CreateDirectoryW(sys::wide(lock).c_str(), nullptr));
  auto r = run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(settings), "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n");
  EXPECT_TRUE(harness::exists(lock));
}

// A program reading the settings file (an indexer, a backup tool) while setup runs is no
// reason to give up; one that has it open for writing is, as it may write at any moment.
TEST_F(ClaudeSettingsTest, AReaderIsNoChangeAWriterIs) {
  const std::string mine = R"({"theme":"dark"})";
  for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
    SCOPED_TRACE(access == GENERIC_READ ? "reader" : "writer");
    writeText(settings, mine);
    sys::UniqueFile held(CreateFileW(sys::wide(settings).c_str(), access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    auto r = run();
    held.reset();
    if (access == GENERIC_READ) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readText(settings), "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n");
    } else {
      EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: write " + settings +
                           ": the file was changed by another program while setup updated it\n");
      EXPECT_EQ(readText(settings), mine);
    }
    EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
  }
}

TEST_F(ClaudeSettingsTest, UninstallDoesNotRewriteAFileWithoutTheKey) {
  const std::string mine = "{\"b\":1,   \"a\":2}";
  writeText(settings, mine);
  {
    // Held sharing only reading: an open for writing would fail and be a warning.
    harness::HeldFile held(settings);
    ASSERT_TRUE(held.held());
    auto u = run({"-uninstall"});
    EXPECT_EQ(u.err, "");
  }
  EXPECT_EQ(readText(settings), mine);
}

TEST_F(ClaudeSettingsTest, UnreadableFileIsAWarningAndUntouched) {
  // A file that is there but cannot be read is not a missing one: starting from an empty
  // object would replace the user's settings by the entry alone.
  const std::string mine = "{\"statusLine\":{\"command\":\"mine.sh\"},\"theme\":\"dark\"}";
  writeText(settings, mine);
  const std::string why = sys::osError("open", settings, ERROR_SHARING_VIOLATION).text;
  {
    harness::HeldFile lock(settings, 0);
    ASSERT_TRUE(lock.held());
    auto r = run();
    EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " + why + "\n");
    auto u = run({"-uninstall"});
    EXPECT_EQ(u.err, "  Warning: " + why + "\n");
  }
  EXPECT_EQ(readText(settings), mine);
}

TEST_F(ClaudeSettingsTest, FolderThatCannotBeCreated) {
  writeText(path::join({box.profile, ".claude"}), "a file where the folder should be");
  auto r = run();
  const std::string why =
      sys::osError("mkdir", path::join({box.profile, ".claude"}), ERROR_DIRECTORY).text;
  EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " + why + "\n");
}

// 9998 arrays in an object, 20 KB of text: indented, about 200 MB. The add-on's entry is in
// it, so the uninstall too has to rewrite it.
TEST_F(ClaudeSettingsTest, FileTooDeepToRewriteIsAWarningAndUntouched) {
  expectRefused(std::string("{") + entry("") + ",\"deep\":" + std::string(9998, '[') +
                    std::string(9998, ']') + "}",
                "write " + settings + ": settings file too large to rewrite (more than 128 MiB)");
}

// Valid JSON, but more than 64 MiB of it.
TEST_F(ClaudeSettingsTest, FileTooLargeToReadIsAWarningAndUntouched) {
  std::string text = std::string("{") + entry("") + "}";
  text.append(64 << 20, ' ');
  expectRefused(text, "read " + settings + ": settings file too large (more than 64 MiB)");
}

TEST_F(ClaudeSettingsTest, ReadOnlyFileIsAWarningAndUntouched) {
  const std::string mine = "{\"a\":1}";
  writeText(settings, mine);
  ASSERT_TRUE(SetFileAttributesW(sys::wide(settings).c_str(), FILE_ATTRIBUTE_READONLY));
  auto r = run();
  EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " +
                       sys::osError("open", settings, ERROR_ACCESS_DENIED).text + "\n");
  EXPECT_EQ(readText(settings), mine);
  SetFileAttributesW(sys::wide(settings).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A settings file kept in a dotfiles folder and linked into the profile.
class LinkedSettingsTest : public ClaudeSettingsTest {
 protected:
  std::string real = path::join({box.root, "dotfiles", "claude-settings.json"});
  void SetUp() override {
    writeText(real, "{\"theme\": \"dark\"}");
    ASSERT_TRUE(sys::mkdirAll(path::dir(settings)));
    auto made = box.symlink(settings, real, harness::LinkTo::File);
    ASSERT_TRUE(made) << made.error().text;
    if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  }
  void expectStillALink() {
    EXPECT_EQ(harness::finalPathOf(settings), harness::finalPathOf(real));
    EXPECT_NE(harness::finalPathOf(settings), settings);
  }
};

TEST_F(LinkedSettingsTest, InstallAndUninstallWriteThroughTheLink) {
  auto r = run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(real), "{\n" + entry() + ",\n  \"theme\": \"dark\"\n}\n");
  expectStillALink();
  run({"-uninstall"});
  EXPECT_EQ(readText(real), "{\n  \"theme\": \"dark\"\n}\n");
  expectStillALink();
  // Nothing was left beside either name.
  for (const std::string& dir : {path::dir(real), path::dir(settings)}) {
    EXPECT_EQ(harness::names(dir).size(), 1u) << dir;
  }
}

TEST_F(LinkedSettingsTest, AReadOnlyTargetIsNamedInTheWarning) {
  ASSERT_TRUE(SetFileAttributesW(sys::wide(real).c_str(), FILE_ATTRIBUTE_READONLY));
  auto r = run();
  EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: " +
                       sys::osError("open", real, ERROR_ACCESS_DENIED).text + "\n");
  EXPECT_EQ(readText(real), "{\"theme\": \"dark\"}");
  expectStillALink();
  SetFileAttributesW(sys::wide(real).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
