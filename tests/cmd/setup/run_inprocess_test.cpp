// One run in-process: what a quiet run asks and shows, the answer to a second run (one held
// by the test, one by a run waiting at its question), Ctrl+C at a question, and the
// configuration folder deleted around a kept copy that still runs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "fake_clock.h"
#include "fake_console.h"
#include "held_file.h"
#include "inprocess.h"
#include "path/path.h"
#include "run.h"
#include "self_remove.h"
#include "shell/posix.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/sync.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::FakeClock;
using harness::FakeConsole;

class RunInProcessTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::SandboxEnvironment env{box};
  std::string inst = box.installDir();
};

// A console that would answer no to everything: a quiet run never asks it.
TEST_F(RunInProcessTest, QuietRunsReadNothingAndShowNoDialog) {
  box.addBinaries();
  FakeConsole install(true, {"n\n", "n\n", "n\n"});
  EXPECT_EQ(setup::runSetup(install, {.quiet = true}, box.setupExe()), 0);
  EXPECT_EQ(install.reads(), 0);
  EXPECT_TRUE(install.dialogs().empty());
  EXPECT_EQ(install.out().find("[Y/n]"), std::string::npos) << install.out();
  EXPECT_TRUE(exists(box.shortcut()));
  harness::killProcessesUnder(inst);

  FakeConsole uninstall(true, {"y\n", "y\n", "y\n"});
  EXPECT_EQ(setup::runSetup(uninstall, {.uninstall = true, .quiet = true}, box.setupExe()), 0);
  EXPECT_EQ(uninstall.reads(), 0);
  EXPECT_TRUE(uninstall.dialogs().empty());
  EXPECT_NE(uninstall.out().find("  Config directory kept.\n"), std::string::npos);
  EXPECT_TRUE(exists(path::join({inst, "session-key"})));

  FakeConsole fatal(true);
  harness::Sandbox empty;
  harness::SandboxEnvironment emptyEnv{empty};
  EXPECT_EQ(setup::runSetup(fatal, {.quiet = true}, empty.setupExe()), 1);
  EXPECT_TRUE(fatal.dialogs().empty());
}

// A log changes nothing about asking and showing: answers are read and the dialog shows,
// unless quiet. The log gets what was written.
TEST_F(RunInProcessTest, ALoggedRunAsksAndShowsAsAnyOther) {
  box.addBinaries();
  const std::string log = path::join({box.root, "setup.log"});
  struct Case {
    bool quiet;
    int reads;
    std::size_t dialogs;
  } cases[] = {{false, 1, 1}, {true, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quiet);
    ASSERT_TRUE(sys::removeFile(log) || !exists(log));
    FakeConsole console(true, {"n\n"});
    EXPECT_EQ(setup::runSetup(console, {.quiet = c.quiet, .log = log}, box.setupExe()), 0);
    harness::killProcessesUnder(inst);
    EXPECT_EQ(console.reads(), c.reads);
    EXPECT_EQ(console.dialogs().size(), c.dialogs);
    EXPECT_EQ(console.out().find("[Y/n]") != std::string::npos, !c.quiet) << console.out();
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(harness::readText(log), console.out());
  }
}

// A name taken by another run's mutex, or by any other kind of object, is asked for every
// 100 ms for 10 seconds, no longer, and then refused; also across the moment a 32-bit tick
// count wraps (49.7 days after the system started), which the clock does not.
TEST_F(RunInProcessTest, ATakenNameIsWaitedForTenSecondsThenRefused) {
  const std::wstring name = sys::wide(setup::instanceLockName(inst));
  for (std::uint64_t at : {std::uint64_t{5'000'000}, (std::uint64_t{1} << 32) - 5000}) {
    for (bool mutex : {true, false}) {
      SCOPED_TRACE(std::string(mutex ? "a mutex" : "an event") + " from " + std::to_string(at));
      sys::UniqueKernel held(mutex ? CreateMutexW(nullptr, FALSE, name.c_str())
                                   : CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
      ASSERT_TRUE(held);
      FakeClock clock(0, at);
      auto r = setup::claimInstance(inst, clock);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, std::uint32_t{ERROR_ALREADY_EXISTS});
      EXPECT_EQ(clock.now - clock.start, 10000u);
      EXPECT_EQ(clock.sleeps, 100);
    }
  }
}

// The name comes free the moment the run that held it lets go, also for two runs that wait
// for it side by side: neither wait keeps it taken for the other between two asks. The first
// to get it lets go at once; the other then gets it too. Each waits on a clock of its own,
// 20 ms a sleep, so the test holds on a loaded machine.
TEST_F(RunInProcessTest, TheNameComesFreeForTwoWaitingRunsWhenTheFirstLetsGo) {
  sys::UniqueKernel held(
      CreateMutexW(nullptr, FALSE, sys::wide(setup::instanceLockName(inst)).c_str()));
  ASSERT_TRUE(held);
  FakeClock first(20), second(20);
  first.thenAt = first.start + 2000;
  first.then = [&] { held.reset(); };
  std::atomic<int> claimed{0};
  auto wait = [&](FakeClock& clock) {
    if (auto r = setup::claimInstance(inst, clock)) ++claimed;
  };
  std::thread a(wait, std::ref(first)), b(wait, std::ref(second));
  a.join();
  b.join();
  EXPECT_EQ(claimed, 2) << "waits of " << first.sleeps << " and " << second.sleeps << " sleeps";
}

// The three runs wait for the name side by side, each its 10 seconds.
TEST_F(RunInProcessTest, ASecondRunShowsTheErrorDialogUnlessQuiet) {
  auto held = sys::claimName(setup::instanceLockName(inst));
  ASSERT_TRUE(held);
  struct Case {
    setup::RunOptions options;
    std::string title;  // empty: no dialog
    FakeConsole console{true};
    int status = 0;
  } cases[] = {
      {{}, "Vessik Meter \xE2\x80\x94 Setup"},
      {{.uninstall = true}, "Vessik Meter \xE2\x80\x94 Uninstall"},
      {{.quiet = true}, ""},
  };
  std::vector<std::thread> runs;
  for (auto& c : cases) {
    runs.emplace_back([&] { c.status = setup::runSetup(c.console, c.options, box.setupExe()); });
  }
  for (auto& t : runs) t.join();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const FakeConsole& console = c.console;
    EXPECT_EQ(c.status, 1618);
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "Setup is already running.\n");
    EXPECT_EQ(console.reads(), 0);
    if (c.title.empty()) {
      EXPECT_TRUE(console.dialogs().empty());
      continue;
    }
    ASSERT_EQ(console.dialogs().size(), 1u);
    EXPECT_EQ(console.dialogs()[0].title, c.title);
    EXPECT_EQ(console.dialogs()[0].text, "Setup is already running.");
    EXPECT_TRUE(console.dialogs()[0].error);
  }
  EXPECT_FALSE(exists(inst));
}

// A console whose first answer comes only when the test gives it, so that a run can be held
// at its question.
class HeldAtTheQuestion final : public setup::Console {
 public:
  sys::UniqueKernel asked{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  sys::UniqueKernel answer{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  void out(std::string_view) override {}
  void err(std::string_view) override {}
  bool isInteractive() override { return true; }
  std::optional<std::string> readLine() override {
    SetEvent(asked.get());
    WaitForSingleObject(answer.get(), INFINITE);
    return "n\n";
  }
  void showMessage(std::string_view, std::string_view, bool) override {}
};

// A run holds its name for its whole length, its questions included: a real setup started
// meanwhile waits 10 seconds for it and then gets 1618.
TEST_F(RunInProcessTest, ASetupStartedWhileAnotherWaitsAtItsQuestionGets1618) {
  box.addBinaries();
  HeldAtTheQuestion first;
  int firstStatus = -1;
  std::thread running([&] { firstStatus = setup::runSetup(first, {}, box.setupExe()); });
  struct Release {
    HeldAtTheQuestion& c;
    std::thread& t;
    ~Release() {
      SetEvent(c.answer.get());
      if (t.joinable()) t.join();
    }
  } release{first, running};
  ASSERT_EQ(WaitForSingleObject(first.asked.get(), 60000), WAIT_OBJECT_0);

  harness::expectRefusedAfterTheWait(box, {"-quiet"});
  SetEvent(first.answer.get());
  running.join();
  EXPECT_EQ(firstStatus, 0);
}

TEST_F(RunInProcessTest, TheEntryStageWarningComesLastAndTheCountLeavesTheCopyOut) {
  box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  const std::string kept = path::join({inst, "vessik-meter-setup.exe"});
  ASSERT_TRUE(sys::mkdirAll(kept));
  harness::writeText(box.settingsPath(), "{broken");
  FakeConsole c;
  EXPECT_EQ(setup::runSetup(c, {}, box.setupExe()), 0);
  ASSERT_EQ(c.dialogs().size(), 1u);
  const std::string& text = c.dialogs()[0].text;
  const std::size_t claude = text.find("\nClaude Code settings: parse ");
  const std::size_t entry = text.find("\nuninstall entry: open " + kept + ": ");
  ASSERT_NE(claude, std::string::npos) << text;
  ASSERT_NE(entry, std::string::npos) << text;
  EXPECT_LT(claude, entry);
  EXPECT_NE(text.find("\n\nSuccessfully installed 1 binaries to:\n" + inst, entry),
            std::string::npos)
      << text;
}

// Ctrl+C at a question: the read gives no answer, and the run ends right there with the
// status the console's default handler gives, having done and said nothing more.
constexpr std::uint32_t kControlCExit = 0xC000013A;
const std::string kBusy =
    "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press Enter to retry: ";

void expectEndedAt(const FakeConsole& c, std::uint32_t status, const std::string& question) {
  EXPECT_EQ(status, kControlCExit);
  EXPECT_EQ(c.reads(), 1);
  EXPECT_TRUE(c.out().ends_with(question)) << c.out();
  EXPECT_EQ(c.err(), "");
  EXPECT_TRUE(c.dialogs().empty());
}

TEST(CtrlC, AtAnInstallQuestionTheRunEndsThere) {
  for (bool atBusy : {false, true}) {
    SCOPED_TRACE(atBusy ? "at the BUSY prompt" : "at the autostart question");
    harness::Sandbox box;
    harness::SandboxEnvironment env{box};
    const std::string inst = box.installDir();
    box.addBinaries();
    std::optional<harness::HeldFile> held;
    if (atBusy) {
      box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
      held.emplace(path::join({inst, "vessik-widget.exe"}));
      ASSERT_TRUE(held->held());
    }
    FakeConsole c(true, {}, FakeConsole::Then::CtrlC);
    const auto status = static_cast<std::uint32_t>(setup::runSetup(c, {}, box.setupExe()));
    expectEndedAt(c, status, atBusy ? kBusy : "\nEnable autostart for vessik-widget? [Y/n] ");
    // The meter's copy comes after the widget's BUSY prompt; the rest after both questions.
    EXPECT_EQ(exists(path::join({inst, "vessik-meter.exe"})), !atBusy);
    EXPECT_FALSE(exists(box.shortcut()));
    EXPECT_EQ(box.log(), "");  // no PowerShell
    EXPECT_FALSE(exists(path::join({inst, "session-key"})));
    EXPECT_FALSE(exists(box.settingsPath()));
    EXPECT_FALSE(exists(path::join({inst, "vessik-meter-setup.exe"})));
    EXPECT_EQ(harness::killProcessesUnder(inst), 0u);  // no widget started
  }
}

TEST(CtrlC, AtAnUninstallQuestionTheRunEndsThere) {
  for (bool atBusy : {false, true}) {
    SCOPED_TRACE(atBusy ? "at the BUSY prompt" : "at the configuration question");
    harness::Sandbox box;
    harness::SandboxEnvironment env{box};
    const std::string inst = box.installDir();
    // The add-on's own entry, which the uninstall removes.
    const std::string settings = "{\"statusLine\": {\"type\": \"command\", \"command\": \"" +
                                 shell::commandForPath(path::join({inst, "vessik-meter.exe"})) +
                                 "\"}}";
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
    harness::writeText(path::join({inst, "session-key"}), "key");
    harness::writeText(box.shortcut(), "lnk");
    harness::writeText(box.settingsPath(), settings);
    std::optional<harness::HeldFile> held;
    if (atBusy) {
      held.emplace(path::join({inst, "vessik-widget.exe"}));
      ASSERT_TRUE(held->held());
    }
    FakeConsole c(true, {}, FakeConsole::Then::CtrlC);
    const auto status =
        static_cast<std::uint32_t>(setup::runSetup(c, {.uninstall = true}, box.setupExe()));
    expectEndedAt(c, status,
                  atBusy ? kBusy : "\nAlso delete config directory (" + inst + ")? [y/N] ");
    // After the BUSY prompt the meter, the shortcut and the settings entry all stay.
    EXPECT_EQ(exists(path::join({inst, "vessik-meter.exe"})), atBusy);
    EXPECT_EQ(exists(box.shortcut()), atBusy);
    EXPECT_EQ(harness::readText(box.settingsPath()) == settings, atBusy);
    EXPECT_EQ(harness::readText(path::join({inst, "session-key"})), "key");
  }
}

// The folders on the way to what is kept stay; everything else goes, links themselves only.
TEST(RemoveAllExcept, KeepsOnlyThePathToTheKeptFile) {
  harness::Sandbox box;
  const std::string root = path::join({box.root, "cfg"});
  const std::string keep = path::join({root, "deep", "vessik-meter-setup.exe"});
  for (const auto& f : {path::join({root, "session-key"}), path::join({root, "a", "b", "c.txt"}),
                        path::join({root, "deep", "other.txt"}), keep}) {
    harness::writeText(f, "x");
  }
  ASSERT_TRUE(SetFileAttributesW(sys::wide(path::join({root, "session-key"})).c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(setup::removeAllExcept(
      root, path::join({box.root, "CFG", "Deep", "vessik-meter-setup.exe"})));
  auto top = sys::listDirectory(root);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ(top->at(0).name, "deep");
  auto deep = sys::listDirectory(path::join({root, "deep"}));
  ASSERT_TRUE(deep);
  ASSERT_EQ(deep->size(), 1u);
  EXPECT_EQ(deep->at(0).name, "vessik-meter-setup.exe");

  // Something kept elsewhere does not spare the folder.
  ASSERT_TRUE(setup::removeAllExcept(root, path::join({box.root, "elsewhere.exe"})));
  EXPECT_FALSE(exists(root));
}

// A link on the way to what is kept is not the way: it is removed itself (where the system
// can remove it), and nothing behind it is touched.
TEST(RemoveAllExcept, ALinkedFolderOnTheWayIsNotEntered) {
  harness::Sandbox box;
  const std::string root = path::join({box.root, "cfg"});
  const std::string outside = path::join({box.root, "outside"});
  harness::writeText(path::join({outside, "vessik-meter-setup.exe"}), "x");
  harness::writeText(path::join({outside, "other.txt"}), "theirs");
  ASSERT_TRUE(sys::mkdirAll(root));
  auto linked = box.symlink(path::join({root, "deep"}), outside, harness::LinkTo::Folder);
  ASSERT_TRUE(linked) << linked.error().text;
  if (!*linked) GTEST_SKIP() << "this user may not make symbolic links";
  auto removed = setup::removeAllExcept(root, path::join({root, "deep", "vessik-meter-setup.exe"}));
  EXPECT_EQ(harness::readText(path::join({outside, "other.txt"})), "theirs");
  EXPECT_TRUE(exists(path::join({outside, "vessik-meter-setup.exe"})));
  // Wine has no call that removes a link made on the Linux side.
  if (!harness::underWine()) {
    EXPECT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(exists(path::join({root, "deep"})));
  }
}

}  // namespace
