// The install procedure of the real setup.exe, run in a sandbox profile.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>

#include "held_file.h"
#include "links.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/open_file.h"
#include "sys/process.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

const std::string kRule = std::string(40, '=') + "\n";

std::string head(const std::string& inst) {
  return "vessik-meter setup\n" + kRule + "\nInstall directory: " + inst +
         "\n\nInstalling binaries...\n";
}

std::string report(const std::string& inst) {
  return std::string(40, '-') + "\nInstallation complete!\n\n  Binaries:  " + inst +
         "\n  Config:    " + inst +
         "\n\nTo log in, launch the widget and use the\n\"Login in Browser\" menu item from the "
         "tray "
         "icon.\n\nLaunch the widget:  " +
         inst + "\\vessik-widget.exe\n";
}

const char kNoBinaries[] =
    "No binaries found next to setup. Make sure setup is in the same directory as the binaries.\n";

class InstallTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();

  harness::RunResult install(Input input = Input::Pipe) {
    auto o = box.options();
    o.input = input;
    return harness::runToEnd(o);
  }
  bool widgetStarted() {
    return harness::waitFor([&] { return box.log().find("widget started") != std::string::npos; });
  }
};

TEST_F(InstallTest, BothBinariesInstalledConfiguredAndWidgetStarted) {
  box.addBinaries();
  auto r = install();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, head(inst) +
                       "  OK    vessik-widget.exe\n"
                       "  OK    vessik-meter.exe\n\n"
                       "  Autostart enabled.\n\n"
                       "  Claude Code statusline configured.\n\n"
                       "  Uninstall entry added.\n\n" +
                       report(inst));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(path::join({inst, "vessik-widget.exe"})),
            readText(path::join({box.src, "vessik-widget.exe"})));
  EXPECT_EQ(readText(path::join({inst, "vessik-meter.exe"})),
            readText(path::join({box.src, "vessik-meter.exe"})));
  ASSERT_TRUE(exists(path::join({inst, "session-key"})));
  EXPECT_EQ(readText(path::join({inst, "session-key"})), "");

  // Started from the install folder (the copy there, not the one next to setup), with that
  // folder as its current folder rather than setup's (which it would keep open), on the
  // null device, and still running after setup ended.
  ASSERT_TRUE(widgetStarted()) << box.log();
  EXPECT_NE(box.log().find(" args=0 cwd=" + inst + " stdin=nul stdout=nul stderr=nul image=" +
                           path::join({inst, "vessik-widget.exe"}) + "\n"),
            std::string::npos)
      << box.log();
}

TEST_F(InstallTest, ShortenedWidgetNameIsFoundAndInstalledUnderItsFullName) {
  box.copyBuilt("widget_standin.exe", box.src, "widget.exe");
  auto r = install();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.rfind(head(inst) + "  OK    vessik-widget.exe\n"
                                     "  SKIP  vessik-meter.exe (not found in source directory)\n\n",
                        0),
            0u)
      << r.out;
  EXPECT_TRUE(exists(path::join({inst, "vessik-widget.exe"})));
  EXPECT_FALSE(exists(path::join({inst, "widget.exe"})));
  EXPECT_FALSE(exists(path::join({inst, "vessik-meter.exe"})));
}

// No widget to start: the failed start is one warning line on standard error, after the
// last stage; standard output is what it always is.
TEST_F(InstallTest, AWidgetThatDoesNotStartIsAWarning) {
  box.copyBuilt("meter_standin.exe", box.src, "vessik-meter.exe");
  auto r = install();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, head(inst) +
                       "  SKIP  vessik-widget.exe (not found in source directory)\n"
                       "  OK    vessik-meter.exe\n\n"
                       "  Autostart enabled.\n\n"
                       "  Claude Code statusline configured.\n\n"
                       "  Uninstall entry added.\n\n" +
                       report(inst));
  EXPECT_EQ(r.err,
            "  Warning: could not start the widget: " +
                sys::osError("start", path::join({inst, "vessik-widget.exe"}), ERROR_FILE_NOT_FOUND)
                    .text +
                "\n");
}

TEST_F(InstallTest, NeitherBinaryPresentIsFatalAndCreatesNothingElse) {
  auto r = install();
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, head(inst) +
                       "  SKIP  vessik-widget.exe (not found in source directory)\n"
                       "  SKIP  vessik-meter.exe (not found in source directory)\n\n");
  EXPECT_EQ(r.err, kNoBinaries);
  EXPECT_FALSE(exists(path::join({inst, "session-key"})));
  EXPECT_FALSE(exists(box.settingsPath()));
  EXPECT_FALSE(exists(box.shortcut()));
  EXPECT_EQ(box.log(), "");  // no widget, no PowerShell
}

TEST_F(InstallTest, DirectoriesInPlaceOfBothBinariesFailWithoutRetryAndAreFatal) {
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-widget.exe"})));
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  // The null device is a console for setup: a failure that counted as in use would
  // show the BUSY prompt here.
  auto r = install(Input::Null);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, head(inst) + "\n");
  const std::string read1 = "  FAIL  vessik-widget.exe: read " + box.src + "\\vessik-widget.exe: ";
  const std::string read2 = "  FAIL  vessik-meter.exe: read " + box.src + "\\vessik-meter.exe: ";
  EXPECT_EQ(r.err.rfind(read1, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\n" + read2), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - (sizeof kNoBinaries - 1)), kNoBinaries);
}

TEST_F(InstallTest, DirectoryInPlaceOfOneBinaryIsAWarning) {
  box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  auto r = install();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  OK    vessik-widget.exe\n\n  Autostart enabled."), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-meter.exe: read " + box.src + "\\vessik-meter.exe: ", 0),
            0u)
      << r.err;
  EXPECT_NE(r.out.find(report(inst)), std::string::npos);
}

TEST_F(InstallTest, OutputAndErrorKeepTheirOrder) {
  box.copyBuilt("widget_standin.exe", box.src, "vessik-widget.exe");
  ASSERT_TRUE(sys::mkdirAll(path::join({box.src, "vessik-meter.exe"})));
  auto o = box.options();
  o.input = Input::Pipe;
  o.interleave = true;
  auto r = harness::run(o);
  const std::string fail = "  FAIL  vessik-meter.exe: read " + box.src + "\\vessik-meter.exe: ";
  const std::size_t at = r.out.find(head(inst) + "  OK    vessik-widget.exe\n" + fail);
  EXPECT_EQ(at, 0u) << r.out;
  EXPECT_NE(r.out.find("\n\n  Autostart enabled.\n", at), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(InstallTest, AnswersFromAFileAreNeverAsked) {
  box.addBinaries();
  const std::string answers = path::join({box.root, "answers.txt"});
  harness::writeText(answers, "n\nn\n");
  auto o = box.options();
  o.input = Input::File;
  o.inputFile = answers;
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.find("[Y/n]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Autostart enabled.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists(box.shortcut()));
}

class BusyInstallTest : public InstallTest {
 protected:
  void SetUp() override {
    box.addBinaries();
    ASSERT_TRUE(sys::mkdirAll(inst));
    box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
    // A running widget holds its binary.
    auto started = box.startWidget(path::join({inst, "vessik-widget.exe"}));
    ASSERT_TRUE(started) << started.error().text;
  }
  std::string failLine() {
    // Windows reports access denied for a running image, Wine a sharing violation.
    const std::string target = path::join({inst, "vessik-widget.exe"});
    auto r = sys::writeFile(target, "x");
    EXPECT_FALSE(r);
    return r ? "" : "  FAIL  vessik-widget.exe: " + r.error().text + "\n";
  }
};

TEST_F(BusyInstallTest, OnAConsoleOneBusyPromptAndOneRetry) {
  auto r = install(Input::Null);
  EXPECT_EQ(r.exitCode, 0u);
  const std::string busy =
      "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press Enter to retry: ";
  EXPECT_EQ(r.out.rfind(head(inst) + busy + "  OK    vessik-meter.exe\n\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find(busy), r.out.rfind(busy));
  EXPECT_EQ(r.err, failLine());
}

TEST_F(BusyInstallTest, WithoutAConsoleNoPromptAndNoRetry) {
  auto r = install(Input::Pipe);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.find("BUSY"), std::string::npos);
  EXPECT_EQ(r.out.rfind(head(inst) + "  OK    vessik-meter.exe\n\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, failLine());
}

// What a package manager's upgrade does: the widget runs, and nobody is there to close it.
// taskkill (the stand-in) asks it to stop and returns at once; it holds its file for about
// a second more, as Windows may hold an ended program's image.
TEST_F(InstallTest, AQuietInstallStopsTheWidgetAndReplacesIt) {
  box.addBinaries();
  const std::string source = path::join({box.src, "vessik-widget.exe"});
  harness::writeText(source, readText(source) + "new bytes");
  box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
  auto started = box.startWidget(path::join({inst, "vessik-widget.exe"}), 1000);
  ASSERT_TRUE(started) << started.error().text;
  box.copyBuilt("taskkill_standin.exe", box.tools, "taskkill.exe");
  auto r = harness::runToEnd(box.options({"-quiet"}));
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out.rfind("vessik-meter setup\n" + kRule + "\nInstall directory: " + inst +
                            "\n\nStopping widget...\n\nInstalling binaries...\n"
                            "  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(path::join({inst, "vessik-widget.exe"})), readText(source));
  // The old widget stopped, then the new one started from the install folder.
  const std::string log = box.log();
  const std::size_t stopped = log.find("widget stopped pid=");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_TRUE(harness::waitFor([&] {
    return box.log().find(" image=" + path::join({inst, "vessik-widget.exe"}), stopped) !=
           std::string::npos;
  })) << box.log();
}

// Bytes that no program shares with another: a program of size n, told apart by seed.
std::string programBytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// A scanner, an indexer or a backup tool reads the old programs, sharing everything: the
// upgrade installs both all the same, the readers keep the old bytes, and nothing is left
// beside the programs once they let go.
TEST_F(InstallTest, AnUpgradeWhileAnotherProgramReadsTheOldOnes) {
  box.addBinaries();
  const std::string names[] = {"vessik-widget.exe", "vessik-meter.exe"};
  {
    std::optional<harness::HeldFile> readers[2];
    for (int i = 0; i < 2; ++i) {
      harness::writeText(path::join({inst, names[i]}), "old " + names[i]);
      readers[i].emplace(path::join({inst, names[i]}), sys::kShareAll);
      ASSERT_TRUE(readers[i]->held());
    }
    auto r = install();
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out.rfind(head(inst) + "  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n", 0),
              0u)
        << r.out;
    EXPECT_EQ(r.err, "");
    for (const std::string& name : names) {
      EXPECT_EQ(readText(path::join({inst, name})), readText(path::join({box.src, name})));
    }
    harness::killProcessesUnder(inst);
  }
  std::vector<std::string> left = harness::names(inst);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"session-key", "vessik-meter-setup.exe",
                                            "vessik-meter.exe", "vessik-widget.exe"}));
}

// An upgrade killed at any moment of its copies (a power cut, a package manager's
// timeout) leaves each program old or new, never part of either; where another program
// reads the old ones, a program may be left without its name, set aside, and the next run
// puts it back before anything else. The next install clears what the killed ones left
// beside them, and nothing of anyone else's.
TEST_F(InstallTest, AnUpgradeKilledAtAnyMomentLeavesEachProgramOldOrNew) {
  const std::string names[] = {"vessik-widget.exe", "vessik-meter.exe"};
  std::string olds[2], news[2];
  for (int i = 0; i < 2; ++i) {
    olds[i] = programBytes(6 << 20, 1 + i);
    news[i] = programBytes(6 << 20, 11 + i);
    harness::writeText(path::join({box.src, names[i]}), news[i]);
  }
  box.copyBuilt("taskkill_standin.exe", box.tools, "taskkill.exe");
  const std::string widget = path::join({inst, names[0]}), meter = path::join({inst, names[1]});
  auto sizeOf = [](const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExW(sys::wide(file).c_str(), GetFileExInfoStandard, &d)) return ~0ull;
    return std::uint64_t{d.nFileSizeHigh} << 32 | d.nFileSizeLow;
  };
  // The copies have begun once the folder holds more than the two programs, or either of
  // them changed size.
  auto copying = [&] {
    return harness::names(inst).size() > 2 || sizeOf(widget) != olds[0].size() ||
           sizeOf(meter) != olds[1].size();
  };
  // Setup with nothing beside it.
  const std::string bareSetup = path::join({box.root, "bare", "setup.exe"});
  box.copyBuilt("setup.exe", path::dir(bareSetup), "setup.exe");
  int killedWhileCopying = 0, putBack = 0;
  for (unsigned k = 0; k < 30; ++k) {
    SCOPED_TRACE("killed " + std::to_string(2 * k) + " ms into the copies");
    for (const std::string& name : harness::names(inst)) {
      ASSERT_TRUE(sys::removeFile(path::join({inst, name})));
    }
    harness::writeText(widget, olds[0]);
    harness::writeText(meter, olds[1]);
    // Every other run with a reader of each old program, which the swap must set aside.
    std::optional<harness::HeldFile> readers[2];
    for (int i = 0; i < 2 && k % 2; ++i) {
      readers[i].emplace(path::join({inst, names[i]}), sys::kShareAll);
      ASSERT_TRUE(readers[i]->held());
    }
    ULONGLONG began = 0;
    auto o = box.options({"-quiet"});
    o.input = Input::Pipe;
    // With readers, also the moment a name is seen missing.
    o.killWhen = [&] {
      if (!began && copying()) began = GetTickCount64();
      if (began && k % 2 && (!exists(widget) || !exists(meter))) return true;
      return began && GetTickCount64() - began >= 2 * k;
    };
    auto r = harness::run(o);
    harness::killProcessesUnder(box.root);
    harness::killProcessesUnder(inst);
    for (auto& reader : readers) reader.reset();
    killedWhileCopying += r.killed;
    bool nameless[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
      if (!exists(path::join({inst, names[i]}))) {
        nameless[i] = true;
        continue;
      }
      const std::string now = readText(path::join({inst, names[i]}));
      EXPECT_TRUE(now == olds[i] || now == news[i])
          << names[i] << " is neither old nor new: " << now.size() << " bytes";
    }
    if (!nameless[0] && !nameless[1]) continue;
    ++putBack;
    // A run with nothing to install ends at once, yet not before it puts the old one back.
    auto next = box.options({"-quiet"});
    next.program = bareSetup;
    next.input = Input::Pipe;
    EXPECT_EQ(harness::runToEnd(next).exitCode, 1u);
    for (int i = 0; i < 2; ++i) {
      const std::string now = readText(path::join({inst, names[i]}));
      EXPECT_TRUE(now == olds[i] || (!nameless[i] && now == news[i]))
          << names[i] << " is not what it was after the next run: " << now.size() << " bytes";
    }
  }
  EXPECT_GT(killedWhileCopying, 0) << "no run was killed while it copied";
  RecordProperty("runs that left a program without its name", putBack);

  const std::string ours[] = {".vessik-widget.exe.4242.0.tmp", ".vessik-meter.exe.17.3.old",
                              ".VESSIK-WIDGET.EXE.1.1.TMP"};
  const std::string theirs[] = {".vessik-widget.exe.notes", "vessik-widget.exe.4242.0.tmp",
                                ".vessik-widget.exe.x.0.tmp", ".vessik-widget.exe.4242.tmp",
                                ".vessik-meter.exe..0.old"};
  for (const std::string& name : ours) harness::writeText(path::join({inst, name}), "left");
  for (const std::string& name : theirs) harness::writeText(path::join({inst, name}), "kept");
  auto o = box.options({"-quiet"});
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_TRUE(readText(widget) == news[0]);
  EXPECT_TRUE(readText(meter) == news[1]);
  std::vector<std::string> left = harness::names(inst);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"session-key", "vessik-meter-setup.exe", names[1], names[0]};
  expected.insert(expected.end(), std::begin(theirs), std::end(theirs));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// A swap killed between its two renames left the widget without its name, the old one set
// aside: the next run puts it back first, whatever it does then (here it ends at once, with
// nothing to install), and clears the rest.
TEST_F(InstallTest, TheNextRunPutsBackAProgramAKilledSwapSetAside) {
  const std::string widget = path::join({inst, "vessik-widget.exe"});
  box.copyBuilt("widget_standin.exe", inst, ".vessik-widget.exe.4242.0.old");
  harness::writeText(path::join({inst, ".vessik-widget.exe.4242.0.tmp"}), "part of a new one");
  harness::writeText(path::join({inst, ".vessik-widget.exe.notes"}), "kept");
  const std::string bare = path::join({box.root, "bare"});
  box.copyBuilt("setup.exe", bare, "setup.exe");
  auto o = box.options({"-quiet"});
  o.program = path::join({bare, "setup.exe"});
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.err, kNoBinaries);
  EXPECT_EQ(readText(widget), readText(path::join({harness::binDir(), "widget_standin.exe"})));
  std::vector<std::string> left = harness::names(inst);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".vessik-widget.exe.notes", "vessik-widget.exe"}));
}

// With nothing to install, the running widget is left alone: the run fails and would not
// start it again.
TEST_F(InstallTest, AQuietInstallWithNothingToInstallLeavesTheWidgetRunning) {
  box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
  auto started = box.startWidget(path::join({inst, "vessik-widget.exe"}));
  ASSERT_TRUE(started) << started.error().text;
  box.copyBuilt("taskkill_standin.exe", box.tools, "taskkill.exe");
  auto r = harness::runToEnd(box.options({"-quiet"}));
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out.find("Stopping widget..."), std::string::npos) << r.out;
  EXPECT_EQ(box.log().find("taskkill"), std::string::npos) << box.log();
}

TEST_F(InstallTest, RunFromInsideTheInstallDirectory) {
  ASSERT_TRUE(sys::mkdirAll(inst));
  box.copyBuilt("setup.exe", inst, "setup.exe");
  box.copyBuilt("widget_standin.exe", inst, "vessik-widget.exe");
  box.copyBuilt("meter_standin.exe", inst, "vessik-meter.exe");
  const std::string before = readText(path::join({inst, "vessik-meter.exe"}));
  auto o = box.options();
  o.program = path::join({inst, "setup.exe"});
  o.input = Input::Pipe;
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find("  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(readText(path::join({inst, "vessik-meter.exe"})), before);
}

TEST_F(InstallTest, ReinstallKeepsTheSessionKey) {
  box.addBinaries();
  harness::writeText(path::join({inst, "session-key"}), "s3cret");
  EXPECT_EQ(install().exitCode, 0u);
  EXPECT_EQ(install().exitCode, 0u);
  EXPECT_EQ(readText(path::join({inst, "session-key"})), "s3cret");
}

TEST_F(InstallTest, ConfigOverrideGetsItsOwnFolderAndKey) {
  box.addBinaries();
  const std::string cfg = path::join({box.root, "cfg"}) + "\\";
  auto o = box.options();
  o.input = Input::Pipe;
  o.env["VESSIK_METER_CONFIG"] = cfg;
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Config:    " + cfg + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(exists(path::join({cfg, "session-key"})));
  EXPECT_FALSE(exists(path::join({inst, "session-key"})));
}

TEST_F(InstallTest, UncreatableConfigFolderIsOnlyAWarningLine) {
  box.addBinaries();
  const std::string blocker = path::join({box.root, "blocker"});
  harness::writeText(blocker, "a file");
  auto o = box.options();
  o.input = Input::Pipe;
  o.env["VESSIK_METER_CONFIG"] = path::join({blocker, "cfg"});
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.err.rfind("Warning: could not create config directory: mkdir " + blocker + ": ", 0),
            0u)
      << r.err;
}

TEST_F(InstallTest, UncreatableInstallDirectoryIsFatal) {
  box.addBinaries();
  const std::string blocker = path::join({box.root, "blocker"});
  harness::writeText(blocker, "a file");
  auto o = box.options();
  o.input = Input::Pipe;
  o.env["LOCALAPPDATA"] = blocker;
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, "vessik-meter setup\n" + kRule + "\nInstall directory: " + blocker +
                       "\\vessik-meter\n\n");
  EXPECT_EQ(r.err, "Could not create install directory: " +
                       sys::osError("mkdir", blocker, ERROR_DIRECTORY).text + "\n");
}

TEST_F(InstallTest, LocalAppDataPastTheClassicPathLimitInstallsAndUninstalls) {
  std::string local = box.local;
  while (local.size() <= 260) local = path::join({local, std::string(40, 'L')});
  ASSERT_TRUE(sys::mkdirAll(local));
  const std::string longInst = path::join({local, "vessik-meter"});
  box.addBinaries();
  auto o = box.options();
  o.input = Input::Pipe;
  o.env["LOCALAPPDATA"] = local;
  auto r = harness::run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, head(longInst) +
                       "  OK    vessik-widget.exe\n"
                       "  OK    vessik-meter.exe\n\n"
                       "  Autostart enabled.\n\n"
                       "  Claude Code statusline configured.\n\n"
                       "  Uninstall entry added.\n\n" +
                       report(longInst));
  EXPECT_EQ(readText(path::join({longInst, "vessik-meter.exe"})),
            readText(path::join({box.src, "vessik-meter.exe"})));
  EXPECT_TRUE(exists(path::join({longInst, "session-key"})));
  std::string command = path::join({longInst, "vessik-meter.exe"});
  for (char& ch : command) ch = ch == '\\' ? '/' : ch;
  EXPECT_NE(readText(box.settingsPath()).find("\"command\": \"" + command + "\""),
            std::string::npos)
      << readText(box.settingsPath());
  // Wine's CreateProcessW refuses a program path of 259 characters or more, with or without
  // the \\?\ form, and setup says so; Windows starts it.
  if (harness::underWine()) {
    EXPECT_EQ(r.err.rfind("  Warning: could not start the widget: start " +
                              path::join({longInst, "vessik-widget.exe"}) + ": ",
                          0),
              0u)
        << r.err;
  } else {
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(widgetStarted()) << box.log();
  }
  harness::killProcessesUnder(box.root);

  auto u = box.options({"-uninstall"});
  u.input = Input::Pipe;
  u.env["LOCALAPPDATA"] = local;
  auto ur = harness::run(u);
  EXPECT_EQ(ur.exitCode, 0u);
  EXPECT_NE(ur.out.find("Removing binaries...\n  Removed vessik-widget.exe\n"
                        "  Removed vessik-meter.exe\n  Removed vessik-meter-setup.exe\n\n"),
            std::string::npos)
      << ur.out;
  EXPECT_NE(ur.out.find("  Config directory kept.\n"), std::string::npos) << ur.out;
  EXPECT_EQ(ur.err, "");
  EXPECT_FALSE(exists(path::join({longInst, "vessik-widget.exe"})));
  EXPECT_FALSE(exists(path::join({longInst, "vessik-meter.exe"})));
}

}  // namespace
