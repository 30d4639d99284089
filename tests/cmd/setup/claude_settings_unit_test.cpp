// The settings path and the status-line entry, in-process, also while another program
// saves the settings file between setup's read and its replace.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "claude_settings.h"
#include "inprocess.h"
#include "known_folder.h"
#include "path/path.h"
#include "scoped_env.h"
#include "sys/handle.h"
#include "sys/wide.h"

namespace {

TEST(ClaudeSettingsPath, InTheProfile) {
  harness::ScopedEnv profile("USERPROFILE", "C:\\Users\\me");
  EXPECT_EQ(setup::claudeSettingsPath(), "C:\\Users\\me\\.claude\\settings.json");
}

TEST(ClaudeSettingsPath, WithoutUserProfileUsesTheProfileKnownFolder) {
  const std::string known = harness::shellKnownFolder(FOLDERID_Profile);
  ASSERT_FALSE(known.empty());
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_LocalAppData));
  ASSERT_NE(known, harness::shellKnownFolder(FOLDERID_RoamingAppData));
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    harness::ScopedEnv profile("USERPROFILE", v);
    EXPECT_EQ(setup::claudeSettingsPath(), known + "\\.claude\\settings.json");
  }
}

TEST(ConfigureClaudeCode, NullFileBecomesJustTheEntry) {
  harness::Sandbox box;
  harness::SandboxEnvironment env(box);
  harness::writeText(box.settingsPath(), " null\n");
  ASSERT_TRUE(setup::configureClaudeCode("C:\\I\\vessik-meter.exe"));
  EXPECT_EQ(harness::readText(box.settingsPath()),
            "{\n  \"statusLine\": {\n    \"command\": \"C:/I/vessik-meter.exe\",\n"
            "    \"type\": \"command\"\n  }\n}\n");
  // Uninstall leaves {} behind, not null.
  ASSERT_TRUE(setup::removeClaudeCodeSetting());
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

// The other program saves once in between: setup reads again and sets (or removes) the entry
// on its content. It saves at both of setup's passes: setup gives up, and the file keeps the
// other program's last bytes. Setup compares content, not sizes or times.
TEST(ClaudeSettingsWrittenMeanwhile, TheOtherProgramsSaveIsNeverLost) {
  using Saves = OtherProgram::Saves;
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
      {"rewritten just before the swap", dark, Saves::JustBeforeTheSwap, opus, sonnet,
       entryOnOpus},
      {"created just before the rename", std::nullopt, Saves::JustBeforeTheSwap, opus, sonnet,
       entryOnOpus},
      {"written after the swap", dark, Saves::AfterTheSwap, opus, sonnet, entryOnOpus},
      {"uninstall, written after the swap", R"({"statusLine":{"type":"x"},"theme":"dark"})",
       Saves::AfterTheSwap, R"({"statusLine":{"type":"x"},"model":"opus-4"})",
       R"({"statusLine":{"type":"x"},"model":"sonnet-4.5"})", "{\n  \"model\": \"opus-4\"\n}\n",
       false},
      {"hard-linked, rewritten in place", dark, Saves::InPlace, opus, sonnet, entryOnOpus, true,
       true},
      {"uninstall, rewritten in place", R"({"statusLine":{"type":"x"},"theme":"dark"})",
       Saves::InPlace, R"({"statusLine":{"type":"x"},"model":"opus-4"})",
       R"({"statusLine":{"type":"x"},"model":"sonnet-4.5"})", "{\n  \"model\": \"opus-4\"\n}\n",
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
      auto r = c.install ? setup::configureClaudeCode("C:\\I\\vessik-meter.exe", &claude)
                         : setup::removeClaudeCodeSetting(&claude);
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

}  // namespace
