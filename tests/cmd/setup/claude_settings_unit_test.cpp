// The settings path and the status-line entry, in-process: while another program saves the
// settings file between setup's read and its replace, holds it open, or holds Claude Code's
// lock; and what keeps Claude Code from showing the entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "claude_settings.h"
#include "fake_clock.h"
#include "fake_console.h"
#include "install.h"
#include "inprocess.h"
#include "known_folder.h"
#include "links.h"
#include "path/path.h"
#include "scoped_env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/identity.h"
#include "sys/open_file.h"
#include "sys/wide.h"

namespace {

TEST(ClaudeSettingsPath, TheProfileOrAnAbsoluteClaudeConfigDir) {
  harness::ScopedEnv profile("USERPROFILE", "C:\\Users\\me");
  struct Case {
    std::optional<std::string> configDir;
    std::string path;  // empty: refused
  } cases[] = {
      {std::nullopt, "C:\\Users\\me\\.claude\\settings.json"},
      {"", "C:\\Users\\me\\.claude\\settings.json"},
      {"D:\\accounts\\work", "D:\\accounts\\work\\settings.json"},
      {"D:/accounts/work/", "D:\\accounts\\work\\settings.json"},
      {"\\\\server\\share\\claude", "\\\\server\\share\\claude\\settings.json"},
      {"work", ""},
      {".\\work", ""},
      {"\\accounts\\work", ""},  // the current drive's
      {"D:work", ""},            // D:'s current folder's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configDir.value_or("(unset)"));
    harness::ScopedEnv dir("CLAUDE_CONFIG_DIR", c.configDir);
    auto p = setup::claudeSettingsPath();
    if (c.path.empty()) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().text, "CLAUDE_CONFIG_DIR is not an absolute path: " + *c.configDir);
    } else {
      ASSERT_TRUE(p) << p.error().text;
      EXPECT_EQ(*p, c.path);
    }
  }
}

TEST(ClaudeSettingsPath, WithoutUserProfileUsesTheProfileKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_Profile);
  ASSERT_FALSE(known.empty());
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_LocalAppData));
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_RoamingAppData));
  harness::ScopedEnv dir("CLAUDE_CONFIG_DIR", std::nullopt);
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    harness::ScopedEnv profile("USERPROFILE", v);
    auto p = setup::claudeSettingsPath();
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(*p, known + "\\.claude\\settings.json");
  }
}

TEST(ClaudeManagedDir, TheClaudeCodeFolderInProgramFiles) {
  const std::string programs = harness::shellKnownFolder(FOLDERID_ProgramFiles);
  ASSERT_FALSE(programs.empty());
  // The known folder, whatever the environment says.
  harness::ScopedEnv env("ProgramFiles", "X:\\Elsewhere");
  EXPECT_EQ(setup::claudeManagedDir(), programs + "\\ClaudeCode");
}

constexpr std::string_view kCommand = "C:\\I\\vessik-meter.exe";

TEST(ConfigureClaudeCode, NullFileBecomesJustTheEntry) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  harness::writeText(box.settingsPath(), " null\n");
  ASSERT_TRUE(setup::configureClaudeCode(kCommand));
  EXPECT_EQ(harness::readText(box.settingsPath()),
            "{\n  \"statusLine\": {\n    \"command\": \"C:/I/vessik-meter.exe\",\n"
            "    \"type\": \"command\"\n  }\n}\n");
  // Uninstall leaves {} behind, not null.
  setup::Removal done = setup::Removal::LeftAsIs;
  auto removed = setup::removeClaudeCodeSetting(kCommand, done);
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(done, setup::Removal::Removed);
  EXPECT_EQ(harness::readText(box.settingsPath()), "{}\n");
}

// Another program that saves the settings file while setup works on it, as Claude Code
// does: each time setup is between a read and its replace, it makes the next of its saves
// (a text, or none to delete the file), until it has none left. JustBeforeTheSwap saves at
// the last moment, after setup's last comparison. AfterTheSwap opens the file then (sharing
// everything, as a program may) and writes through that handle only once setup has
// swapped its new file in: into the file the swap replaced.
class OtherProgram : public setup::Meanwhile {
 public:
  enum class Saves { InPlace, ByRename, SameSizeSameTime, JustBeforeTheSwap, AfterTheSwap };
  OtherProgram(std::string file, Saves how, std::vector<std::optional<std::string>> saves)
      : file_(std::move(file)), how_(how), saves_(std::move(saves)) {}
  void run() override {
    if (runs_++ >= saves_.size()) return;
    const std::optional<std::string>& text = saves_[runs_ - 1];
    if (!text) {
      EXPECT_TRUE(DeleteFileW(sys::wide(file_).c_str()));
    } else if (how_ == Saves::InPlace) {
      harness::writeText(file_, *text);
    } else if (how_ == Saves::ByRename) {
      renameOver(*text);
    } else if (how_ == Saves::SameSizeSameTime) {
      rewriteKeepingTheTime(*text);
    } else if (how_ == Saves::JustBeforeTheSwap) {
      pending_ = *text;
      beforeSwap_ = true;
    } else {
      held_.reset(CreateFileW(sys::wide(file_).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held_);
      pending_ = *text;
    }
  }
  // In place, or made where there was none.
  void beforeSwap() override {
    if (std::exchange(beforeSwap_, false)) harness::writeText(file_, pending_);
  }
  void afterSwap() override {
    if (!held_) return;
    DWORD put = 0;
    EXPECT_TRUE(SetEndOfFile(held_.get()));
    EXPECT_TRUE(WriteFile(held_.get(), pending_.data(), static_cast<DWORD>(pending_.size()), &put,
                          nullptr));
    held_.reset();
  }
  std::size_t runs() const { return runs_; }

 private:
  // The same number of bytes written over the old ones, and the last-write time set back:
  // only the content tells.
  void rewriteKeepingTheTime(const std::string& text) {
    WIN32_FILE_ATTRIBUTE_DATA old{};
    ASSERT_TRUE(GetFileAttributesExW(sys::wide(file_).c_str(), GetFileExInfoStandard, &old));
    ASSERT_EQ(text.size(), old.nFileSizeLow);
    sys::UniqueFile h(CreateFileW(sys::wide(file_).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
    ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &old.ftLastWriteTime));
  }

  // A new file renamed over the old one, as long as it and with its last-write time, so that
  // only which file it is tells them apart.
  void renameOver(const std::string& text) {
    WIN32_FILE_ATTRIBUTE_DATA old{};
    ASSERT_TRUE(GetFileAttributesExW(sys::wide(file_).c_str(), GetFileExInfoStandard, &old));
    ASSERT_EQ(text.size(), old.nFileSizeLow);
    const std::string temp = file_ + ".new";
    harness::writeText(temp, text);
    {
      sys::UniqueFile h(CreateFileW(sys::wide(temp).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(h);
      ASSERT_TRUE(SetFileTime(h.get(), nullptr, nullptr, &old.ftLastWriteTime));
    }
    ASSERT_TRUE(
        MoveFileExW(sys::wide(temp).c_str(), sys::wide(file_).c_str(), MOVEFILE_REPLACE_EXISTING));
  }

  std::string file_;
  Saves how_;
  std::vector<std::optional<std::string>> saves_;
  std::size_t runs_ = 0;
  sys::UniqueFile held_;
  std::string pending_;
  bool beforeSwap_ = false;
};

std::string withEntry(const std::string& before) {
  return "{\n" + before +
         "  \"statusLine\": {\n    \"command\": \"C:/I/vessik-meter.exe\",\n"
         "    \"type\": \"command\"\n  }\n}\n";
}

// The add-on's own entry for kCommand, as another program would write it.
constexpr std::string_view kOurs = R"({"command":"C:/I/vessik-meter.exe","type":"command"})";

// The other program saves once in between: setup reads again and sets (or removes) the entry
// on its content. It saves at both of setup's passes: setup gives up, and the file keeps the
// other program's last bytes. Setup compares content, not sizes or times.
TEST(ClaudeSettingsWrittenMeanwhile, TheOtherProgramsSaveIsNeverLost) {
  using Saves = OtherProgram::Saves;
  const std::string ours(kOurs);
  const std::string dark = R"({"theme":"dark"})";
  const std::string opus = R"({"model":"opus-4"})";
  const std::string sonnet = R"({"model":"sonnet-4.5"})";
  const std::string entryOnOpus = withEntry("  \"model\": \"opus-4\",\n");
  struct Case {
    const char* name;
    std::optional<std::string> original;  // none: no file at first
    Saves how;
    std::optional<std::string> first;   // none: the file is deleted
    std::optional<std::string> second;  // none: there is no second save to try
    std::string once;                   // the file when only the first save came
    bool install = true;
    bool hardLinked = false;
  } cases[] = {
      {"rewritten in place", dark, Saves::InPlace, opus, sonnet, entryOnOpus},
      {"renamed over", dark, Saves::ByRename, R"({"model":"opus"})", R"({"model":"fast"})",
       withEntry("  \"model\": \"opus\",\n")},
      {"created where there was none", std::nullopt, Saves::InPlace, opus, sonnet, entryOnOpus},
      {"deleted", dark, Saves::InPlace, std::nullopt, std::nullopt, withEntry("")},
      {"rewritten as long as before, its time kept", R"({"model":"opus-3"})",
       Saves::SameSizeSameTime, opus, R"({"model":"opus-5"})", entryOnOpus},
      {"hard-linked, rewritten as long as before, its time kept", R"({"model":"opus-3"})",
       Saves::SameSizeSameTime, opus, R"({"model":"opus-5"})", entryOnOpus, true, true},
      {"rewritten just before the swap", dark, Saves::JustBeforeTheSwap, opus, sonnet, entryOnOpus},
      {"created just before the rename", std::nullopt, Saves::JustBeforeTheSwap, opus, sonnet,
       entryOnOpus},
      {"written after the swap", dark, Saves::AfterTheSwap, opus, sonnet, entryOnOpus},
      {"uninstall, written after the swap", R"({"statusLine":)" + ours + R"(,"theme":"dark"})",
       Saves::AfterTheSwap, R"({"statusLine":)" + ours + R"(,"model":"opus-4"})",
       R"({"statusLine":)" + ours + R"(,"model":"sonnet-4.5"})", "{\n  \"model\": \"opus-4\"\n}\n",
       false},
      {"hard-linked, rewritten in place", dark, Saves::InPlace, opus, sonnet, entryOnOpus, true,
       true},
      {"uninstall, rewritten in place", R"({"statusLine":)" + ours + R"(,"theme":"dark"})",
       Saves::InPlace, R"({"statusLine":)" + ours + R"(,"model":"opus-4"})",
       R"({"statusLine":)" + ours + R"(,"model":"sonnet-4.5"})", "{\n  \"model\": \"opus-4\"\n}\n",
       false},
  };
  for (const Case& c : cases) {
    for (bool twice : {false, true}) {
      if (twice && !c.second) continue;
      SCOPED_TRACE(std::string(c.name) + (twice ? ", twice" : ", once"));
      harness::Sandbox box;
      harness::SandboxEnvironment env(box);
      const std::string settings = box.settingsPath();
      const std::string other = path::join({path::dir(settings), "dotfiles.json"});
      if (c.original) harness::writeText(settings, *c.original);
      if (c.hardLinked) {
        ASSERT_TRUE(
            CreateHardLinkW(sys::wide(other).c_str(), sys::wide(settings).c_str(), nullptr));
      }
      std::vector<std::string> before = harness::names(path::dir(settings));
      if (!c.original) before = {"settings.json"};
      std::vector<std::optional<std::string>> saves{c.first};
      if (twice) saves.push_back(c.second);
      OtherProgram claude(settings, c.how, saves);
      setup::Removal done;
      base::Status r = c.install ? setup::configureClaudeCode(kCommand, &claude)
                                 : setup::removeClaudeCodeSetting(kCommand, done, &claude);
      EXPECT_EQ(claude.runs(), 2u);
      const std::string bytes = harness::readText(settings);
      if (twice) {
        EXPECT_FALSE(r);
        if (!r) {
          EXPECT_EQ(r.error().text, "write " + settings +
                                        ": the file was changed by another program while setup "
                                        "updated it");
        }
        EXPECT_EQ(bytes, *c.second);
      } else {
        EXPECT_TRUE(r) << r.error().text;
        EXPECT_EQ(bytes, c.once);
      }
      if (c.hardLinked) {
        EXPECT_EQ(harness::readText(other), bytes);
      }
      // Nothing was left beside it.
      EXPECT_EQ(harness::names(path::dir(settings)), before);
    }
  }
}

// Another program that has the settings file open for the whole of setup's update: a reader
// (sharing reading, writing and deleting, as an indexer or a scanner does), or a writer that
// may write at any moment, which here writes its bytes only once setup is done, or lets go
// after a moment without writing. Setup's waits run on a clock of the test's.
class HeldOpen : public setup::Meanwhile {
 public:
  HeldOpen(const std::string& file, DWORD access) {
    held_.reset(CreateFileW(sys::wide(file).c_str(), access, sys::kShareAll, nullptr, OPEN_EXISTING,
                            0, nullptr));
    EXPECT_TRUE(held_);
  }
  void run() override { ++runs; }
  sys::WaitClock& clock() override { return clock_; }
  void write(std::string_view text) {
    DWORD put = 0;
    EXPECT_TRUE(SetFilePointerEx(held_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(held_.get()));
    EXPECT_TRUE(
        WriteFile(held_.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
  }
  void letGo() { held_.reset(); }
  // Lets go on the nth sleep of setup's wait.
  void letGoAfter(int sleeps) {
    clock_.duringSleep = [this, sleeps] {
      if (clock_.sleeps == sleeps) letGo();
    };
  }
  int runs = 0;
  harness::FakeClock clock_;

 private:
  sys::UniqueFile held_;
};

// The entry, then the theme: what an install makes of {"theme":"dark"}.
const std::string kEntryAndDark =
    "{\n  \"statusLine\": {\n    \"command\": \"C:/I/vessik-meter.exe\",\n"
    "    \"type\": \"command\"\n  },\n  \"theme\": \"dark\"\n}\n";

TEST(ClaudeSettingsHeldOpen, AReaderNeitherBlocksNorCountsAsAChange) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  harness::writeText(settings, R"({"theme":"dark"})");
  for (bool install : {true, false}) {
    SCOPED_TRACE(install ? "install" : "uninstall");
    HeldOpen reader(settings, GENERIC_READ);
    setup::Removal done;
    base::Status r = install ? setup::configureClaudeCode(kCommand, &reader)
                             : setup::removeClaudeCodeSetting(kCommand, done, &reader);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(reader.runs, 1);
    EXPECT_EQ(reader.clock_.sleeps, 0);
    EXPECT_EQ(harness::readText(settings),
              install ? kEntryAndDark : std::string("{\n  \"theme\": \"dark\"\n}\n"));
    reader.letGo();
    EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
  }
}

// A program that holds the file open for writing may write to it at any moment: setup waits
// a second for it, then puts the file back as it was, tries once more, and warns. What that
// program writes afterwards is in the settings file.
TEST(ClaudeSettingsHeldOpen, AWriterThatStaysIsNeverOverwritten) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  harness::writeText(settings, R"({"theme":"dark"})");
  HeldOpen writer(settings, GENERIC_WRITE);
  auto r = setup::configureClaudeCode(kCommand, &writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "write " + settings +
                                ": the file was changed by another program while setup updated it");
  EXPECT_EQ(writer.runs, 2);
  // A second at the first pass, in steps of 100 ms. (Under Wine the second pass finds the
  // old file's side name still there, as the writer holds the file, and goes in place.)
  EXPECT_GE(writer.clock_.now - writer.clock_.start, 1000u);
  writer.write(R"({"theme":"light"})");
  writer.letGo();
  EXPECT_EQ(harness::readText(settings), R"({"theme":"light"})");
  EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
}

// One that holds it for a moment and lets go without writing is waited for, and is no change.
TEST(ClaudeSettingsHeldOpen, AWriterThatLetsGoIsWaitedFor) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  harness::writeText(settings, R"({"theme":"dark"})");
  HeldOpen writer(settings, GENERIC_WRITE);
  writer.letGoAfter(3);
  auto r = setup::configureClaudeCode(kCommand, &writer);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(writer.runs, 1);
  EXPECT_EQ(writer.clock_.sleeps, 3);
  EXPECT_EQ(harness::readText(settings), kEntryAndDark);
  EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
}

// Bytes a failed or killed run kept beside the file to put back (".bak": the old file of an
// in-place write, or another program's save that could not go back) go back under the name
// before setup reads it: written over a file there in place, so that its other hard link
// sees them too, or renamed in where there is none.
TEST(ClaudeSettingsLeftBeside, BytesKeptToPutBackGoBackBeforeTheRead) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no file
    bool hardLinked;
  } cases[] = {
      {"over a file cut short", R"({"the)", false},
      {"where there is no file", std::nullopt, false},
      {"over a file with another name", R"({"the)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Sandbox box;
    harness::SandboxEnvironment env(box);
    const std::string settings = box.settingsPath(), dir = path::dir(settings);
    const std::string other = path::join({dir, "dotfiles.json"});
    harness::writeText(path::join({dir, ".settings.json.4242.0.bak"}), R"({"theme":"dark"})");
    if (c.settings) harness::writeText(settings, *c.settings);
    if (c.hardLinked) {
      ASSERT_TRUE(CreateHardLinkW(sys::wide(other).c_str(), sys::wide(settings).c_str(), nullptr));
    }
    auto r = setup::configureClaudeCode(kCommand);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(harness::readText(settings), kEntryAndDark);
    std::vector<std::string> names{"settings.json"};
    if (c.hardLinked) {
      EXPECT_EQ(harness::readText(other), kEntryAndDark);
      names.insert(names.begin(), "dotfiles.json");
    }
    EXPECT_EQ(harness::names(dir), names);
  }
}

// Another program writes into the old file after the swap, and a second one holds the new
// file open without sharing its deletion, so that the other's bytes cannot go back under the
// name: they are kept beside it, the failure says where, and the next run puts them back
// and sets the entry on them.
TEST(ClaudeSettingsWrittenMeanwhile, BytesThatCannotGoBackAreKeptForTheNextRun) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath(), dir = path::dir(settings);
  harness::writeText(settings, R"({"theme":"dark"})");
  struct Others : setup::Meanwhile {
    std::string file;
    sys::UniqueFile writer, reader;
    harness::FakeClock clock_;
    void run() override {
      if (writer) return;
      writer.reset(CreateFileW(sys::wide(file).c_str(), GENERIC_WRITE, sys::kShareAll, nullptr,
                               OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(writer);
    }
    void afterSwap() override {
      const std::string_view opus = R"({"model":"opus"})";
      DWORD put = 0;
      EXPECT_TRUE(
          WriteFile(writer.get(), opus.data(), static_cast<DWORD>(opus.size()), &put, nullptr));
      EXPECT_TRUE(SetEndOfFile(writer.get()));
      writer.reset();
      reader.reset(CreateFileW(sys::wide(file).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
      EXPECT_TRUE(reader);
    }
    sys::WaitClock& clock() override { return clock_; }
  } others;
  others.file = settings;
  auto r = setup::configureClaudeCode(kCommand, &others);
  ASSERT_FALSE(r);
  const std::string kept =
      path::join({dir, ".settings.json." + std::to_string(GetCurrentProcessId()) + ".0.bak"});
  EXPECT_EQ(r.error().text.rfind("rename " + settings + ": ", 0), 0u) << r.error().text;
  EXPECT_TRUE(r.error().text.ends_with(" (another program's content is in " + kept + ")"))
      << r.error().text;
  EXPECT_EQ(harness::readText(kept), R"({"model":"opus"})");
  others.reader.reset();
  ASSERT_TRUE(setup::configureClaudeCode(kCommand));
  EXPECT_EQ(harness::readText(settings), withEntry("  \"model\": \"opus\",\n"));
  EXPECT_EQ(harness::names(dir), std::vector<std::string>{"settings.json"});
}

// Through a link, the old file is never set aside: the next run would look for it beside the
// link, not beside its target. Where the one replacing rename is refused because a reader
// holds the file (Wine, which has no POSIX rename), the update fails and leaves the file and
// both folders as they were; on Windows the reader is no obstacle.
TEST(ClaudeSettingsHeldOpen, ThroughALinkTheOldFileIsNeverSetAside) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  const std::string target = path::join({box.root, "dotfiles", "settings.json"});
  harness::writeText(target, R"({"theme":"dark"})");
  ASSERT_TRUE(sys::mkdirAll(path::dir(settings)));
  auto made = box.symlink(settings, target, harness::LinkTo::File);
  ASSERT_TRUE(made) << made.error().text;
  if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  HeldOpen reader(settings, GENERIC_READ);
  auto r = setup::configureClaudeCode(kCommand, &reader);
  if (harness::underWine()) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, sys::osError("rename", target, ERROR_ACCESS_DENIED).text);
    EXPECT_EQ(harness::readText(target), R"({"theme":"dark"})");
  } else {
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(harness::readText(target), kEntryAndDark);
  }
  // A name deleted while the reader holds the file goes once it lets go (Wine).
  reader.letGo();
  EXPECT_EQ(harness::names(path::dir(target)), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
}

// Claude Code's lock, a folder beside the file, held by Claude Code while setup starts: for
// half a second, in which it saves once more, or for ever (a Claude Code that was killed).
class LockHolder : public setup::Meanwhile {
 public:
  explicit LockHolder(std::string settings)
      : settings_(std::move(settings)), lock_(settings_ + ".lock") {
    EXPECT_TRUE(CreateDirectoryW(sys::wide(lock_).c_str(), nullptr));
    clock_.duringSleep = [this] {
      // Nothing is written while the other holds the lock.
      EXPECT_EQ(harness::readText(settings_), R"({"theme":"dark"})");
    };
  }
  void releaseAfter(unsigned ms, std::string save) {
    clock_.thenAt = clock_.start + ms;
    clock_.then = [this, save] {
      harness::writeText(settings_, save);
      EXPECT_TRUE(RemoveDirectoryW(sys::wide(lock_).c_str()));
      clock_.duringSleep = nullptr;
    };
  }
  void run() override {
    ++runs;
    // Setup holds the lock now, unless it gave up waiting.
    lockedBySetup = harness::exists(lock_) && !clock_.then;
  }
  sys::WaitClock& clock() override { return clock_; }
  std::string settings_, lock_;
  harness::FakeClock clock_;
  int runs = 0;
  bool lockedBySetup = false;
};

TEST(ClaudeCodesLock, HeldForHalfASecondIsWaitedFor) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  harness::writeText(settings, R"({"theme":"dark"})");
  LockHolder claude(settings);
  claude.releaseAfter(500, R"({"theme":"dark","model":"opus"})");
  auto r = setup::configureClaudeCode(kCommand, &claude);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(claude.clock_.now - claude.clock_.start, 500u);
  EXPECT_TRUE(claude.lockedBySetup);
  // Read after the other's save, under the lock; the lock is gone again.
  EXPECT_EQ(harness::readText(settings), "{\n  \"model\": \"opus\",\n" + kEntryAndDark.substr(2));
  EXPECT_EQ(harness::names(path::dir(settings)), std::vector<std::string>{"settings.json"});
}

TEST(ClaudeCodesLock, HeldForEverIsWaitedForTwoSecondsAndLeftAlone) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  const std::string settings = box.settingsPath();
  harness::writeText(settings, R"({"theme":"dark"})");
  LockHolder claude(settings);
  auto before = sys::openIdentity(claude.lock_, false);
  ASSERT_TRUE(before);
  auto r = setup::configureClaudeCode(kCommand, &claude);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(claude.clock_.now - claude.clock_.start, 2000u);
  EXPECT_EQ(harness::readText(settings), kEntryAndDark);
  // The other's folder, the very same, is still there.
  auto after = sys::openIdentity(claude.lock_, false);
  ASSERT_TRUE(after);
  auto was = sys::identity(before->get()), is = sys::identity(after->get());
  ASSERT_TRUE(was && is);
  EXPECT_EQ(*was, *is);
  EXPECT_EQ(harness::names(path::dir(settings)),
            (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// Claude Code breaks a lock it has waited about a second for, and takes it: setup then does
// not remove Claude Code's folder when it is done. Claude Code removes the folder; where a
// delete waits for the last handle (Wine), the broken lock's name stays taken while setup
// holds it, and Claude Code's own waits until setup is done. A folder renamed away frees the
// name everywhere, so there the new folder must outlast setup, the very same.
TEST(ClaudeCodesLock, BrokenAndTakenByAnotherIsNotRemoved) {
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed away" : "removed");
    harness::Sandbox box;
    harness::SandboxEnvironment env(box);
    const std::string settings = box.settingsPath();
    harness::writeText(settings, R"({"theme":"dark"})");
    struct Breaker : setup::Meanwhile {
      std::string lock;
      bool renamed = false, taken = false;
      base::Result<sys::FileIdentity> made = base::fail("not made");
      void run() override {
        const std::wstring w = sys::wide(lock);
        EXPECT_TRUE(renamed ? MoveFileW(w.c_str(), (w + L".broken").c_str())
                            : RemoveDirectoryW(w.c_str()));
        taken = CreateDirectoryW(w.c_str(), nullptr);
        if (!taken) return;
        auto dir = sys::openIdentity(lock, false);
        ASSERT_TRUE(dir);
        made = sys::identity(dir->get());
      }
    } claude;
    claude.lock = settings + ".lock";
    claude.renamed = renamed;
    ASSERT_TRUE(setup::configureClaudeCode(kCommand, &claude));
    EXPECT_EQ(harness::readText(settings), kEntryAndDark);
    if (renamed) {
      EXPECT_TRUE(claude.taken);
    }
    EXPECT_EQ(harness::exists(claude.lock), claude.taken);
    if (claude.taken) {
      auto dir = sys::openIdentity(claude.lock, false);
      ASSERT_TRUE(dir);
      auto is = sys::identity(dir->get());
      ASSERT_TRUE(is && claude.made);
      EXPECT_EQ(*is, *claude.made);
    } else {
      EXPECT_TRUE(CreateDirectoryW(sys::wide(claude.lock).c_str(), nullptr));
    }
  }
}

// Without a settings folder there is no lock to take, and none is left.
TEST(ClaudeCodesLock, NoFolderNoLock) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  ASSERT_TRUE(setup::configureClaudeCode(kCommand));
  EXPECT_EQ(harness::names(path::dir(box.settingsPath())),
            std::vector<std::string>{"settings.json"});
}

// What keeps Claude Code from showing the entry, in the user's file and in managed settings;
// anything that is not such a setting, or no readable JSON, says nothing.
TEST(WhatHidesTheStatusLine, HooksOffManagedHooksOnlyAndAManagedStatusLine) {
  harness::Sandbox box;
  const std::string user = box.settingsPath();
  const std::string managed = path::join({box.root, "ClaudeCode"});
  const std::string file = path::join({managed, "managed-settings.json"});
  const std::string dropIn = path::join({managed, "managed-settings.d", "50-policy.json"});
  const std::string hidden = "Claude Code will not show the status line: ";
  struct Case {
    const char* name;
    std::string userText, managedText, dropInText;
    std::vector<std::string> why;
  } cases[] = {
      {"nothing", R"({"theme":"dark"})", "{}", "{}", {}},
      {"the user's hooks off",
       R"({"disableAllHooks":true})",
       "",
       "",
       {hidden + "disableAllHooks is true in " + user}},
      {"the user's hooks off, with a byte-order mark",
       "\xEF\xBB\xBF{\"disableAllHooks\":true}",
       "",
       "",
       {hidden + "disableAllHooks is true in " + user}},
      {"hooks on, or not a boolean",
       R"({"disableAllHooks":false})",
       R"({"disableAllHooks":"true","allowManagedHooksOnly":1})",
       R"({"allowManagedHooksOnly":false,"statusLine":null})",
       {}},
      {"managed hooks off",
       "",
       R"({"disableAllHooks":true})",
       "",
       {hidden + "disableAllHooks is true in " + file}},
      {"managed hooks only",
       "",
       R"({"allowManagedHooksOnly":true})",
       "",
       {hidden + file + " allows only managed hooks"}},
      {"a managed status line",
       "",
       R"({"statusLine":{"type":"command","command":"x"}})",
       "",
       {"Claude Code shows the status line set in " + file + " instead"}},
      {"a drop-in",
       "",
       "",
       R"({"disableAllHooks":true,"allowManagedHooksOnly":true})",
       {hidden + "disableAllHooks is true in " + dropIn,
        hidden + dropIn + " allows only managed hooks"}},
      {"all of them",
       R"({"disableAllHooks":true})",
       R"({"statusLine":{}})",
       R"({"allowManagedHooksOnly":true})",
       {hidden + "disableAllHooks is true in " + user,
        "Claude Code shows the status line set in " + file + " instead",
        hidden + dropIn + " allows only managed hooks"}},
      {"no JSON", R"({"disableAllHooks":true,})", R"({"disableAllHooks":true)", "[true]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [path, text] : {std::pair{user, c.userText}, std::pair{file, c.managedText},
                                     std::pair{dropIn, c.dropInText}}) {
      (void)sys::removeFile(path);
      if (!text.empty()) harness::writeText(path, text);
    }
    EXPECT_EQ(setup::whatHidesTheStatusLine(user, managed), c.why);
  }
  // Only *.json files count in the drop-in folder, and a managed folder that is not there, or
  // none at all, says nothing.
  harness::writeText(path::join({managed, "managed-settings.d", "old.json.bak"}),
                     R"({"disableAllHooks":true})");
  ASSERT_TRUE(sys::mkdirAll(path::join({managed, "managed-settings.d", "folder.json"})));
  (void)sys::removeFile(user);
  (void)sys::removeFile(file);
  (void)sys::removeFile(dropIn);
  EXPECT_EQ(setup::whatHidesTheStatusLine(user, managed), std::vector<std::string>{});
  harness::writeText(file, R"({"disableAllHooks":true})");
  EXPECT_EQ(setup::whatHidesTheStatusLine(user, path::join({box.root, "nowhere"})),
            std::vector<std::string>{});
  EXPECT_EQ(setup::whatHidesTheStatusLine(user, ""), std::vector<std::string>{});
}

// Through the whole install: each reason is a warning line and a warnings entry, which the
// summary dialog lists; the run still ends with status 0.
TEST(ClaudeInstallStage, WhatHidesTheEntryIsListedInTheDialog) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  box.addBinaries();
  harness::writeText(box.settingsPath(), R"({"disableAllHooks":true})");
  harness::FakeConsole c;
  EXPECT_EQ(setup::runInstall(c, box.setupExe()), 0);
  const std::string why =
      "Claude Code will not show the status line: disableAllHooks is true in " + box.settingsPath();
  EXPECT_NE(c.out().find("  Claude Code statusline configured.\n"), std::string::npos) << c.out();
  EXPECT_EQ(c.err(), "  Warning: " + why + "\n");
  ASSERT_EQ(c.dialogs().size(), 1u);
  EXPECT_NE(c.dialogs()[0].text.find("\n\nClaude Code settings: " + why + "\n\n"),
            std::string::npos)
      << c.dialogs()[0].text;
  EXPECT_TRUE(c.dialogs()[0].error);
}

}  // namespace
