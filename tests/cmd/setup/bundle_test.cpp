// The single-file installer: setup with the two programs as resources of its own image
// (here the stand-ins), which installs what it carries wherever it lies, and whose kept
// copy repairs and removes the add-on.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/fs.h"
#include "sys/wide.h"
#include "wait.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

const char kBothInstalled[] =
    "Installing binaries...\n  OK    vessik-widget.exe\n  OK    vessik-meter.exe\n\n";

class BundleTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  std::string kept = path::join({inst, "vessik-meter-setup.exe"});
  std::string download = path::join({box.root, "download"});
  std::string bundle = path::join({download, "vessik-meter-setup-1.0.0.exe"});

  void SetUp() override {
    box.copyBuilt("standin_bundle.exe", download, "vessik-meter-setup-1.0.0.exe");
  }

  harness::RunResult runFrom(const std::string& program, std::vector<std::string> args = {},
                             Input input = Input::Pipe) {
    auto o = box.options(std::move(args));
    o.program = program;
    o.input = input;
    return harness::runToEnd(o);
  }
  // An install from the bundle, whose widget is then ended so that its file is free.
  void install() {
    auto r = runFrom(bundle);
    ASSERT_EQ(r.exitCode, 0u) << r.out << r.err;
    harness::killProcessesUnder(inst);
  }
  static std::string built(std::string_view name) {
    return readText(path::join({harness::binDir(), name}));
  }
  void expectTheCarriedPrograms() {
    EXPECT_EQ(readText(path::join({inst, "vessik-widget.exe"})), built("widget_standin.exe"));
    EXPECT_EQ(readText(path::join({inst, "vessik-meter.exe"})), built("meter_standin.exe"));
  }
  // The removal helper has ended once its own copy is gone and the run's name is free.
  bool helperDone() const {
    if (!harness::names(box.temp).empty()) return false;
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, sys::wide(setup::instanceLockName(inst)).c_str());
    if (m) CloseHandle(m);
    return m == nullptr;
  }
};

TEST_F(BundleTest, AloneInAnEmptyFolderItInstallsWhatItCarries) {
  auto r = runFrom(bundle);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("\n\n" + std::string(kBothInstalled) + "  Autostart enabled.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  Uninstall entry added.\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  expectTheCarriedPrograms();
  // The kept copy is the bundle itself, programs and all.
  EXPECT_EQ(readText(kept), readText(bundle));
  EXPECT_EQ(harness::names(download), std::vector<std::string>{"vessik-meter-setup-1.0.0.exe"});
  EXPECT_TRUE(harness::waitFor([&] {
    return box.log().find("widget started") != std::string::npos;
  })) << box.log();
}

TEST_F(BundleTest, ProgramsBesideItAreNotTaken) {
  for (const char* name : {"vessik-widget.exe", "vessik-meter.exe", "widget.exe", "meter.exe"}) {
    harness::writeText(path::join({download, name}), std::string("not the carried ") + name);
  }
  auto r = runFrom(bundle);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find(kBothInstalled), std::string::npos) << r.out;
  expectTheCarriedPrograms();
}

TEST_F(BundleTest, TheKeptCopyRepairsTheInstall) {
  install();
  harness::writeText(path::join({inst, "vessik-widget.exe"}), "damaged");
  ASSERT_TRUE(sys::removeFile(path::join({inst, "vessik-meter.exe"})));
  auto r = runFrom(kept);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_NE(r.out.find(kBothInstalled), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  expectTheCarriedPrograms();
  EXPECT_EQ(readText(kept), readText(bundle));
}

TEST_F(BundleTest, TheKeptCopyUninstalls) {
  install();
  auto r = runFrom(kept, {"-uninstall"});
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("Removing binaries...\n"
                       "  Removed vessik-widget.exe\n"
                       "  Removed vessik-meter.exe\n"
                       "  Removed vessik-meter-setup.exe\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(harness::waitFor([&] { return !exists(kept) && helperDone(); }))
      << "left: kept copy " << exists(kept) << ", temp " << harness::names(box.temp).size();
  EXPECT_FALSE(exists(path::join({inst, "vessik-widget.exe"})));
  EXPECT_FALSE(exists(path::join({inst, "vessik-meter.exe"})));
}

// A download damaged on the way, one bit of its payload flipped: before anything changes,
// setup says so and ends with 1, quiet or not. The install that was there stays as it was,
// its widget still running (a quiet run would stop it first).
TEST_F(BundleTest, ADamagedPayloadIsRefusedBeforeAnythingChanges) {
  install();
  ASSERT_TRUE(box.startWidget(path::join({inst, "vessik-widget.exe"})));
  box.copyBuilt("taskkill_standin.exe", box.tools, "taskkill.exe");
  // Every file of the install, with its bytes.
  auto state = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& dir : {inst, box.startup, path::dir(box.settingsPath())}) {
      std::vector<std::string> found = harness::names(dir);
      std::sort(found.begin(), found.end());
      for (const std::string& name : found) {
        files.emplace_back(name, readText(path::join({dir, name})));
      }
    }
    return files;
  };
  const auto before = state();
  ASSERT_EQ(before.size(), 6u) << "the programs, the kept copy, the key, shortcut and settings";
  const std::string damaged = path::join({download, "vessik-meter-setup-1.0.1.exe"});
  ASSERT_TRUE(CopyFileW(sys::wide(bundle).c_str(), sys::wide(damaged).c_str(), FALSE));
  harness::damageResource(damaged, "vessik-payload");

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-quiet"}}) {
    SCOPED_TRACE(args.empty() ? "interactive" : "quiet");
    auto r = runFrom(damaged, args);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_EQ(r.out, "vessik-meter setup\n" + std::string(40, '=') +
                         "\n\nInstall directory: " + inst + "\n\n");
    const std::string said = "The installer is damaged; download it again: ";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), said.size() + 1) << "no reason given";
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(state() == before) << "the install changed";
    EXPECT_EQ(box.log().find("taskkill"), std::string::npos) << box.log();
    EXPECT_EQ(box.log().find("widget stopped"), std::string::npos) << box.log();
  }
}

// A damaged download on a machine without an install: refused before the install folder is
// made, and nothing is left in the profile.
TEST_F(BundleTest, ADamagedPayloadLeavesAFreshMachineAsItWas) {
  harness::damageResource(bundle, "vessik-payload");
  auto r = runFrom(bundle, {"-quiet"});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.err.rfind("The installer is damaged; download it again: ", 0), 0u) << r.err;
  EXPECT_FALSE(exists(inst));
  EXPECT_EQ(harness::names(box.local), std::vector<std::string>{});
  EXPECT_EQ(harness::names(box.startup), std::vector<std::string>{});
}

// An image with one of the two resources of a payload is a damaged one, not a plain setup:
// it does not install the programs that lie beside it.
TEST_F(BundleTest, HalfAPayloadIsRefused) {
  struct Case {
    const char* resource;
    wchar_t last;
    const char* reason;
  } cases[] = {{"vessik-payload", L'E', "the payload is missing"},
               {"vessik-index", L'Y', "the payload's index is missing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    const std::string half = path::join({download, std::string("half-") + c.resource + ".exe"});
    ASSERT_TRUE(CopyFileW(sys::wide(bundle).c_str(), sys::wide(half).c_str(), FALSE));
    harness::renameResource(half, c.resource, c.last);
    box.copyBuilt("widget_standin.exe", download, "vessik-widget.exe");
    box.copyBuilt("meter_standin.exe", download, "vessik-meter.exe");
    auto r = runFrom(half, {"-quiet"});
    EXPECT_EQ(r.exitCode, 1u) << r.out;
    EXPECT_EQ(r.err,
              std::string("The installer is damaged; download it again: ") + c.reason + "\n");
    EXPECT_FALSE(exists(inst));
  }
}

// A payload whose index names a program that is none of the add-on's, its checksums right:
// refused, not installed without the program it names wrongly.
TEST_F(BundleTest, AProgramThatIsNoneOfTheBinariesIsRefused) {
  harness::editResource(bundle, "vessik-index", [](std::string& index) {
    const std::size_t at = index.find("vessik-meter.exe");
    ASSERT_NE(at, std::string::npos);
    index.replace(at, 16, "vessik-metre.exe");
  });
  auto r = runFrom(bundle, {"-quiet"});
  EXPECT_EQ(r.exitCode, 1u) << r.out;
  EXPECT_EQ(r.err,
            "The installer is damaged; download it again: the payload holds an unknown program, "
            "vessik-metre.exe\n");
  EXPECT_FALSE(exists(inst));
}

// A carried program goes in as a new file under the name, swapped in: the old file stays
// whole, as another name of it shows, never written over where it lies.
TEST_F(BundleTest, ACarriedProgramIsSwappedInNotWrittenOver) {
  install();
  const std::string meter = path::join({inst, "vessik-meter.exe"});
  const std::string other = path::join({box.root, "another-name-of-the-old-meter.exe"});
  harness::writeText(meter, "the old meter");
  ASSERT_TRUE(CreateHardLinkW(sys::wide(other).c_str(), sys::wide(meter).c_str(), nullptr))
      << GetLastError();
  auto r = runFrom(bundle, {"-quiet"});
  EXPECT_EQ(r.exitCode, 0u) << r.out << r.err;
  EXPECT_EQ(readText(meter), built("meter_standin.exe"));
  EXPECT_EQ(readText(other), "the old meter");
}

// A program written from the image goes over the installed file as a copy from disk does:
// the file keeps its attributes, and one in use is BUSY, then FAIL.
TEST_F(BundleTest, ACarriedProgramIsWrittenLikeACopyFromDisk) {
  install();
  const std::string meter = path::join({inst, "vessik-meter.exe"});
  harness::writeText(meter, "older");
  ASSERT_TRUE(SetFileAttributesW(sys::wide(meter).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(box.startWidget(path::join({inst, "vessik-widget.exe"})));
  auto r = runFrom(bundle, {}, Input::Null);  // the null device counts as a console
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("Installing binaries...\n"
                       "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press "
                       "Enter to retry: "  // end of input: no line break is echoed
                       "  OK    vessik-meter.exe\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("  FAIL  vessik-widget.exe: open " + inst + "\\vessik-widget.exe: ", 0), 0u)
      << r.err;
  EXPECT_EQ(readText(meter), built("meter_standin.exe"));
  auto info = sys::stat(meter);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->attributes & FILE_ATTRIBUTE_HIDDEN, std::uint32_t{FILE_ATTRIBUTE_HIDDEN});
}

}  // namespace
