// The copy of setup an install keeps, and how an uninstall removes it: right away when the
// uninstall runs from elsewhere, after the process ended when it runs from the copy itself;
// and the removal helper run by hand, with real handles on its command line.
#include <gtest/gtest.h>
#include <windows.h>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/handle.h"
#include "sys/identity.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

class KeptCopyTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  std::string kept = path::join({inst, "vessik-meter-setup.exe"});

  // An install without a console, whose widget is then ended so that its file can go.
  void install(std::optional<std::string> config = {}) {
    box.addBinaries();
    auto o = box.options();
    o.input = Input::Pipe;
    if (config) o.env["VESSIK_METER_CONFIG"] = *config;
    auto r = harness::runToEnd(o);
    ASSERT_EQ(r.exitCode, 0u) << r.out << r.err;
    harness::killProcessesUnder(inst);
  }
  harness::RunResult uninstallFrom(const std::string& program, Input input = Input::Pipe,
                                   std::optional<std::string> config = {}) {
    auto o = box.options({"-uninstall"});
    o.program = program;
    o.input = input;
    if (config) o.env["VESSIK_METER_CONFIG"] = *config;
    return harness::runToEnd(o);
  }
  std::vector<std::string> tempFiles() const { return harness::names(box.temp); }
  // The helper has ended once its own copy is gone and the run's name is free again.
  bool helperDone() const {
    if (!tempFiles().empty()) return false;
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, sys::wide(setup::instanceLockName(inst)).c_str());
    if (m) CloseHandle(m);
    return m == nullptr;
  }
};

const std::string kRemovedAll =
    "Removing binaries...\n"
    "  Removed vessik-widget.exe\n"
    "  Removed vessik-meter.exe\n"
    "  Removed vessik-meter-setup.exe\n\n";

TEST_F(KeptCopyTest, InstallKeepsAByteIdenticalCopyThatIsNoBinary) {
  install();
  ASSERT_TRUE(exists(kept));
  EXPECT_EQ(readText(kept), readText(box.setupExe()));
  // Without both binaries the run stops before the copy is made.
  harness::Sandbox empty;
  auto r = empty.runSetup();
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_FALSE(exists(path::join({empty.installDir(), "vessik-meter-setup.exe"})));
}

TEST_F(KeptCopyTest, ReinstallFromTheKeptCopyItself) {
  install();
  const std::string before = readText(kept);
  auto o = box.options();
  o.program = kept;
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find("  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  Uninstall entry added.\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readText(kept), before);
}

TEST_F(KeptCopyTest, UninstallFromTheKeptCopyLeavesNoProgramOfOurs) {
  install();
  auto r = uninstallFrom(kept);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Config directory kept.\n\nUninstall complete.\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(harness::waitFor([&] { return !exists(kept) && helperDone(); }))
      << "left: kept copy " << exists(kept) << ", temp " << tempFiles().size();
  // The configuration stays, so the folder does.
  auto left = sys::listDirectory(inst);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->at(0).name, "session-key");
}

TEST_F(KeptCopyTest, AnInstallDirectoryLeftEmptyGoesWithTheKeptCopy) {
  const std::string config = path::join({box.root, "cfg"});
  install(config);
  auto r = uninstallFrom(kept, Input::Pipe, config);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  ASSERT_TRUE(harness::waitFor([&] { return !exists(inst) && helperDone(); }))
      << "left: install directory " << exists(inst) << ", temp " << tempFiles().size();
  EXPECT_TRUE(exists(path::join({config, "session-key"})));
}

TEST_F(KeptCopyTest, UninstallFromElsewhereDeletesTheKeptCopyAtOnce) {
  install();
  auto r = uninstallFrom(box.setupExe());
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  EXPECT_FALSE(exists(kept));
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(KeptCopyTest, HeldKeptCopyGetsOneBusyRetryThenFails) {
  install();
  harness::HeldFile lock(kept);
  ASSERT_TRUE(lock.held());
  auto r = uninstallFrom(box.setupExe(), Input::Null);
  const std::string busy =
      "  BUSY  vessik-meter-setup.exe \xE2\x80\x94 please close the widget and press Enter to "
      "retry: ";
  EXPECT_NE(r.out.find("  Removed vessik-meter.exe\n" + busy + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-meter-setup.exe: remove " + kept + ": ", 0), 0u) << r.err;
  EXPECT_TRUE(exists(kept));
}

TEST_F(KeptCopyTest, AHelperThatCannotStartLeavesTheCopyAndSaysSo) {
  install();
  const std::string blocker = path::join({box.root, "blocker"});
  harness::writeText(blocker, "a file");
  auto o = box.options({"-uninstall"});
  o.program = kept;
  o.input = Input::Pipe;
  o.env["TMP"] = path::join({blocker, "tmp"});
  o.env["TEMP"] = path::join({blocker, "tmp"});
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Removed vessik-meter.exe\n\nRemoving autostart entry..."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-meter-setup.exe: open " + blocker + "\\tmp\\", 0), 0u)
      << r.err;
  EXPECT_NE(r.out.find("Uninstall complete.\n"), std::string::npos);
  EXPECT_TRUE(exists(kept));
}

TEST_F(KeptCopyTest, AnUnwritableKeptCopyIsAWarningAndTheInstallGoesOn) {
  ASSERT_TRUE(sys::mkdirAll(kept));  // a folder where the copy would go
  box.addBinaries();
  auto o = box.options();
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("  Claude Code statusline configured.\n\n\n" + std::string(40, '-')),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  Warning: could not add uninstall entry: open " + kept + ": ", 0), 0u)
      << r.err;
}

// Typed by hand, the helper's command line finds nothing it may delete; with any other
// number of arguments it is no helper at all, and the install runs.
TEST_F(KeptCopyTest, TheHelpersCommandLineTypedByHandDeletesNothing) {
  install();
  for (const char* process : {"0", "4", "8", "12", "16", "99999"}) {
    SCOPED_TRACE(process);
    auto o = box.options({"vessik-setup:remove-kept-copy", process, "4", "8", "0"});
    auto r = harness::runToEnd(o);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(path::join({inst, "vessik-meter.exe"})));
  }
  auto o = box.options({"vessik-setup:remove-kept-copy", "4", "8", "12"});
  o.input = Input::Pipe;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.out.rfind("vessik-meter setup\n", 0), 0u) << r.out;
  harness::killProcessesUnder(inst);
}

// The helper run by hand, with real inheritable handles on its command line as an uninstall
// hands them over: a process, a file and a folder.
class HelperTest : public KeptCopyTest {
 protected:
  // A stand-in started with an inheritable handle to its process.
  sys::UniqueKernel startStandin(const std::string& built) {
    const std::string exe = path::join({box.tools, built});
    box.copyBuilt(built, box.tools, built);
    std::wstring line = L"\"" + sys::wide(exe) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(sys::wide(exe).c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "could not start " << exe << ": " << GetLastError();
      return {};
    }
    CloseHandle(pi.hThread);
    sys::UniqueKernel process(pi.hProcess);
    EXPECT_TRUE(SetHandleInformation(process.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    return process;
  }
  // A process that has ended, as the uninstaller has when the helper gets to work.
  sys::UniqueKernel endedProcess() {
    sys::UniqueKernel p = startStandin("meter_standin.exe");
    EXPECT_EQ(WaitForSingleObject(p.get(), 60000), WAIT_OBJECT_0);
    return p;
  }
  static std::string text(void* h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }
  harness::RunResult helper(HANDLE process, const std::string& file, const std::string& folder,
                            unsigned timeoutMs = 60000) {
    auto f = sys::openIdentity(file, true);
    auto d = sys::openIdentity(folder, true);
    EXPECT_TRUE(f && d);
    if (!f || !d) return {};
    auto o = box.options(
        {"vessik-setup:remove-kept-copy", text(process), text(f->get()), text(d->get()), "0"});
    o.inherit = {process, f->get(), d->get()};
    o.timeoutMs = timeoutMs;
    return harness::run(o);
  }
};

// It starts its work only once the uninstaller has ended: while the process it was handed
// runs, it deletes nothing, however deletable the copy is.
TEST_F(HelperTest, WaitsForTheUninstallerToEnd) {
  const std::string dir = path::join({box.root, "inst"});
  const std::string copy = path::join({dir, "vessik-meter-setup.exe"});
  harness::writeText(copy, "a copy that nothing runs");
  sys::UniqueKernel uninstaller = startStandin("widget_standin.exe");
  ASSERT_TRUE(uninstaller);
  auto waiting = helper(uninstaller.get(), copy, dir, 3000);
  EXPECT_TRUE(waiting.timedOut) << "the helper ended with " << waiting.exitCode;
  EXPECT_TRUE(exists(copy));

  ASSERT_TRUE(TerminateProcess(uninstaller.get(), 0));
  ASSERT_EQ(WaitForSingleObject(uninstaller.get(), 60000), WAIT_OBJECT_0);
  // Now it deletes the copy (which goes once the test's own handle to it is closed too, so
  // the folder is not empty yet when the helper gets to it).
  auto done = helper(uninstaller.get(), copy, dir);
  EXPECT_FALSE(done.timedOut);
  EXPECT_FALSE(exists(copy));
}

// Handed a file that is not the kept copy of the folder it was handed, it deletes nothing.
TEST_F(HelperTest, DeletesNothingButAKeptCopyInTheFolderItWasHanded) {
  const std::string a = path::join({box.root, "a"});
  const std::string b = path::join({box.root, "b"});
  const std::string other = path::join({a, "other.exe"});
  const std::string copy = path::join({a, "vessik-meter-setup.exe"});
  harness::writeText(other, "x");
  harness::writeText(copy, "x");
  ASSERT_TRUE(sys::mkdirAll(b));
  sys::UniqueKernel ended = endedProcess();
  ASSERT_TRUE(ended);
  struct Case {
    std::string file, folder;
  };
  const Case cases[] = {{other, a}, {copy, b}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " in " + c.folder);
    auto r = helper(ended.get(), c.file, c.folder);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(exists(other));
    EXPECT_TRUE(exists(copy));
    EXPECT_TRUE(exists(b));
  }
}

// While the helper still works (here Windows would hold the uninstaller's image; the test
// holds the copy), it keeps the run's name: a setup started then waits for it, 10 seconds,
// and changes nothing.
TEST_F(KeptCopyTest, TheHelperHoldsTheNameUntilItIsDone) {
  install();
  {
    harness::HeldFile lock(kept);
    ASSERT_TRUE(lock.held());
    auto r = uninstallFrom(kept);
    ASSERT_EQ(r.exitCode, 0u) << r.out << r.err;
    ASSERT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
    harness::expectRefusedAfterTheWait(box, {"-quiet"});
    EXPECT_FALSE(exists(path::join({inst, "vessik-widget.exe"})));
    EXPECT_TRUE(exists(kept));
  }
  EXPECT_TRUE(harness::waitFor([&] { return !exists(kept) && helperDone(); }));
}

// Started by a double-click on the kept copy, the uninstall runs in the install folder; the
// helper does not, so the folder can go.
TEST_F(KeptCopyTest, TheFolderGoesAlsoWhenTheUninstallRanInIt) {
  const std::string config = path::join({box.root, "cfg"});
  install(config);
  auto o = box.options({"-uninstall"});
  o.program = kept;
  o.input = Input::Pipe;
  o.env["VESSIK_METER_CONFIG"] = config;
  o.workingDirectory = inst;
  auto r = harness::runToEnd(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kRemovedAll), std::string::npos) << r.out;
  EXPECT_TRUE(harness::waitFor([&] { return !exists(inst) && helperDone(); }))
      << "left: " << harness::names(inst).size() << " entries, temp " << tempFiles().size();
}

}  // namespace
