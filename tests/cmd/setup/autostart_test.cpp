// The log-on shortcut, through the real setup.exe and a PowerShell stand-in.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "autostart.h"
#include "path/path.h"
#include "sandbox.h"
#include "sys/fs.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::Input;

struct Link {
  std::string target, workdir;
};

// Reads a shortcut back through the shell's link interface.
std::optional<Link> readLink(const std::string& file) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  std::optional<Link> out;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* pf = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
      if (SUCCEEDED(pf->Load(sys::wide(file).c_str(), STGM_READ))) {
        wchar_t target[4096] = {}, dir[4096] = {};
        link->GetPath(target, 4096, nullptr, SLGP_RAWPATH);
        link->GetWorkingDirectory(dir, 4096);
        out = Link{sys::narrow(target), sys::narrow(dir)};
      }
      pf->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return out;
}

class AutostartTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::RunResult run(harness::RunOptions o) {
    auto r = harness::runToEnd(o);
    EXPECT_EQ(r.exitCode, 0u);
    harness::killProcessesUnder(box.root);
    return r;
  }
  harness::RunOptions install() {
    box.addBinaries();
    auto o = box.options();
    o.input = Input::Pipe;
    o.env["PATH"] = box.tools;
    return o;
  }
  harness::RunOptions uninstall() {
    auto o = box.options({"-uninstall"});
    o.input = Input::Pipe;
    o.env["PATH"] = box.tools;
    return o;
  }
  void expectShortcut(const std::string& shortcut, const std::string& inst) {
    ASSERT_TRUE(exists(shortcut));
    auto link = readLink(shortcut);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, path::join({inst, "vessik-widget.exe"}));
    EXPECT_EQ(link->workdir, inst);
  }
};

TEST_F(AutostartTest, NonInteractiveInstallCreatesTheShortcutWithoutAsking) {
  auto r = run(install());
  EXPECT_NE(r.out.find("  OK    vessik-meter.exe\n\n  Autostart enabled.\n\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Enable autostart"), std::string::npos);
  EXPECT_EQ(r.err, "");
  expectShortcut(box.shortcut(), box.installDir());
  // Exactly three arguments, the script whole, standard input and output on the null device.
  const std::string script = setup::shortcutScript(
      box.shortcut(), path::join({box.installDir(), "vessik-widget.exe"}), box.installDir());
  EXPECT_NE(
      box.log().find("powershell argc=4 stdin=nul stdout=nul\narg=-NoProfile\narg=-Command\narg=" +
                     script + "\n"),
      std::string::npos)
      << box.log();
}

TEST_F(AutostartTest, QuotesInTheProfilePathStayInsideTheirLiterals) {
  const std::string all =
      "a\xE2\x80\x98"
      "b\xE2\x80\x99"
      "c\xE2\x80\x9A"
      "d\xE2\x80\x9B"
      "e";
  for (std::string name : {std::string("O'Brien"),
                           std::string("O\xE2\x80\x99"
                                       "Brien"),
                           all}) {
    SCOPED_TRACE(name);
    const std::string profile = path::join({box.root, name});
    const std::string local = path::join({profile, "Local"});
    const std::string roaming = path::join({profile, "Roaming"});
    const std::string startup =
        path::join({roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Startup"});
    ASSERT_TRUE(sys::mkdirAll(startup));
    auto o = install();
    o.env["LOCALAPPDATA"] = local;
    o.env["APPDATA"] = roaming;
    auto r = run(o);
    EXPECT_NE(r.out.find("  Autostart enabled.\n"), std::string::npos) << r.out << r.err;
    // What PowerShell's reading of the script gives, for every kind of quote.
    const std::string lnk = path::join({startup, "Vessik Widget.lnk"});
    const std::string inst = path::join({local, "vessik-meter"});
    EXPECT_NE(box.log().find("shortcut=" + lnk + "\ntarget=" + inst +
                             "\\vessik-widget.exe\nworkdir=" + inst + "\n"),
              std::string::npos)
        << box.log();
    // Wine keeps a shortcut's paths in the ANSI code page, which lacks U+201B.
    if (name != all) expectShortcut(lnk, inst);
  }
}

TEST_F(AutostartTest, NoPowerShellOnPathIsAWarning) {
  ASSERT_TRUE(sys::removeFile(path::join({box.tools, "powershell.exe"})));
  auto r = run(install());
  EXPECT_EQ(
      r.err,
      "  Warning: could not set up autostart: exec: \"powershell\": executable file not found in "
      "%PATH%\n");
  EXPECT_FALSE(exists(box.shortcut()));
}

TEST_F(AutostartTest, PowerShellFailingIsAWarningWithItsOwnMessageFirst) {
  auto o = install();
  o.env["VESSIK_STANDIN_EXIT"] = "1";
  auto r = run(o);
  EXPECT_EQ(r.err,
            "stand-in powershell: failing as asked\n  Warning: could not set up autostart: exit "
            "status 1\n");
}

TEST_F(AutostartTest, PowerShellInTheCurrentFolderIsNotRun) {
  ASSERT_TRUE(sys::removeFile(path::join({box.tools, "powershell.exe"})));
  box.copyBuilt("powershell_standin.exe", box.work, "powershell.exe");
  auto o = install();
  o.env["PATH"] = ".;" + box.tools;
  auto r = run(o);
  EXPECT_NE(r.err.find("executable file not found in %PATH%"), std::string::npos) << r.err;
  EXPECT_EQ(box.log().find("powershell"), std::string::npos) << box.log();
}

TEST_F(AutostartTest, SecondInstallOverTheExistingShortcut) {
  run(install());
  auto r = run(install());
  EXPECT_NE(r.out.find("  Autostart enabled.\n"), std::string::npos);
  expectShortcut(box.shortcut(), box.installDir());
}

}  // namespace
