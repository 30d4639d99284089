// The statusLine entry of Claude Code's settings, through the real setup.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "links.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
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
  FILETIME modified(const std::string& p) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExW(sys::wide(p).c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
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

TEST_F(ClaudeSettingsTest, UsersOwnStatusLineIsReplacedThenRemoved) {
  writeText(settings,
            R"({"statusLine":{"type":"command","command":"mine.sh","padding":2},"a":true})");
  run();
  EXPECT_EQ(readText(settings), "{\n  \"a\": true,\n" + entry() + "\n}\n");
  run({"-uninstall"});
  EXPECT_EQ(readText(settings), "{\n  \"a\": true\n}\n");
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

TEST_F(ClaudeSettingsTest, EmptyAndBomFilesFailToParse) {
  for (std::string content : {std::string(), std::string("\xEF\xBB\xBF{}")}) {
    SCOPED_TRACE(content.size());
    writeText(settings, content);
    auto r = run();
    const std::string msg = content.empty()
                                ? "unexpected end of JSON input"
                                : "invalid character '\xC3\xAF' looking for beginning of value";
    EXPECT_EQ(r.err, "  Warning: could not configure Claude Code statusline: parse " + settings +
                         ": " + msg + "\n");
    EXPECT_EQ(readText(settings), content);
  }
}

TEST_F(ClaudeSettingsTest, UninstallDoesNotRewriteAFileWithoutTheKey) {
  const std::string mine = "{\"b\":1,   \"a\":2}";
  writeText(settings, mine);
  const FILETIME before = modified(settings);
  Sleep(20);
  run({"-uninstall"});
  EXPECT_EQ(readText(settings), mine);
  const FILETIME after = modified(settings);
  EXPECT_EQ(CompareFileTime(&before, &after), 0);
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

// 9998 arrays in an object, 20 KB of text: indented, about 200 MB.
TEST_F(ClaudeSettingsTest, FileTooDeepToRewriteIsAWarningAndUntouched) {
  expectRefused(R"({"statusLine":{"type":"mine"},"deep":)" + std::string(9998, '[') +
                    std::string(9998, ']') + "}",
                "write " + settings + ": settings file too large to rewrite (more than 128 MiB)");
}

// Valid JSON, but more than 64 MiB of it.
TEST_F(ClaudeSettingsTest, FileTooLargeToReadIsAWarningAndUntouched) {
  expectRefused(R"({"statusLine":{"type":"mine"}})" + std::string(64 << 20, ' '),
                "read " + settings + ": settings file too large (more than 64 MiB)");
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
