// -log through the real setup.exe: the file gets what setup writes to standard output and
// error, in the order written, appended run after run; a log that cannot be opened is a
// warning and nothing more.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "held_file.h"
#include "path/path.h"
#include "sandbox.h"
#include "single_instance.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/sync.h"
#include "sys/wide.h"

namespace {

using harness::exists;
using harness::Input;
using harness::readText;

class LogTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  std::string inst = box.installDir();
  // A name beyond ASCII, as a user's folder may have.
  std::string log = path::join({box.root, "journal \xC3\xA9t\xC3\xA9.log"});

  // Both streams into one pipe, so that the result is what setup wrote, in its order.
  harness::RunResult run(std::vector<std::string> args, Input input) {
    auto o = box.options(std::move(args));
    o.input = input;
    o.interleave = true;
    return harness::runToEnd(o);
  }
};

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Each run leaves the earlier content as it was and adds exactly its own transcript:
// questions on the null device, warnings and failures on standard error between the
// lines of standard output, the em dash of the BUSY prompt in UTF-8.
TEST_F(LogTest, EachRunAppendsExactlyWhatItWrote) {
  box.addBinaries();
  harness::writeText(box.settingsPath(), "{broken");  // a warning in the middle of the run
  ASSERT_FALSE(exists(log));
  std::string want;

  auto install = run({"-log", log}, Input::Null);
  EXPECT_EQ(install.exitCode, 0u);
  EXPECT_TRUE(has(install.out, "Enable autostart for vessik-widget? [Y/n] ")) << install.out;
  EXPECT_TRUE(has(install.out, "\n  Warning: could not configure Claude Code statusline: "))
      << install.out;
  EXPECT_EQ(readText(log), want += install.out);
  harness::killProcessesUnder(inst);

  // Another program's line in between stays where it is.
  harness::writeText(log, want += "a line from another program\r\n");

  auto quiet = run({"-quiet", "-log=" + log}, Input::Null);
  EXPECT_EQ(quiet.exitCode, 0u);
  EXPECT_FALSE(has(quiet.out, "[Y/n]")) << quiet.out;
  EXPECT_TRUE(has(quiet.out, "  Warning: could not configure")) << quiet.out;
  EXPECT_EQ(readText(log), want += quiet.out);
  harness::killProcessesUnder(inst);

  harness::HeldFile held(path::join({inst, "vessik-meter.exe"}));
  ASSERT_TRUE(held.held());
  auto uninstall = run({"--log", log, "-uninstall"}, Input::Null);
  EXPECT_EQ(uninstall.exitCode, 0u);
  // Nothing echoes the empty answer, so the failure follows the prompt on its line.
  EXPECT_TRUE(has(uninstall.out,
                  "  BUSY  vessik-meter.exe \xE2\x80\x94 please close the widget "
                  "and press Enter to retry:   FAIL  vessik-meter.exe: "))
      << uninstall.out;
  EXPECT_TRUE(has(uninstall.out, "[y/N] ")) << uninstall.out;
  EXPECT_EQ(readText(log), want += uninstall.out);

  auto quietUninstall = run({"-uninstall", "-quiet", "--log=" + log}, Input::Null);
  EXPECT_EQ(quietUninstall.exitCode, 0u);
  EXPECT_TRUE(has(quietUninstall.out, "\n  FAIL  vessik-meter.exe: ")) << quietUninstall.out;
  EXPECT_TRUE(has(quietUninstall.out, "\nUninstall complete.\n")) << quietUninstall.out;
  EXPECT_EQ(readText(log), want += quietUninstall.out);
}

// Another program appends to the log while setup runs (its handle open all along): setup
// shares the file with it, and each write lands at the end, after the other's.
TEST_F(LogTest, AnotherProgramAppendsMeanwhile) {
  harness::writeText(log, "before\n");
  HANDLE other =
      CreateFileW(sys::wide(log).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto r = run({"-uninstall", "-log", log}, Input::Pipe);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(other, "other\n", 6, &put, nullptr));
  CloseHandle(other);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_FALSE(has(r.out, "Warning")) << r.out;
  EXPECT_EQ(readText(log), "before\n" + r.out + "other\n");
}

// A link at the log path (deployment tools run elevated with logs in shared folders) is
// refused, never followed: the file it leads to is not written, one it leads to that is
// not there is not made, and the run goes on as without -log.
TEST_F(LogTest, ALinkAtTheLogPathIsRefused) {
  const std::string target = path::join({box.root, "elsewhere", "precious.txt"});
  harness::writeText(target, "precious\n");
  auto made = box.symlink(log, target, harness::LinkTo::File);
  ASSERT_TRUE(made) << made.error().text;
  if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  const std::string warning =
      "Warning: could not open log file: open " + log + ": the log file is a link\n";
  auto plain = run({"-uninstall"}, Input::Pipe);
  auto r = run({"-uninstall", "-log", log}, Input::Pipe);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.out, warning + plain.out);
  EXPECT_EQ(readText(target), "precious\n");
  // The same link once what it leads to is gone.
  ASSERT_TRUE(sys::removeFile(target));
  r = run({"-uninstall", "-log", log}, Input::Pipe);
  EXPECT_EQ(r.out, warning + plain.out);
  EXPECT_FALSE(exists(target)) << "the link was followed to make its target";
}

// The names an existing entry goes by besides its own: its 8.3 short name (where the volume
// makes them) and its name with trailing dots, which the system drops.
std::vector<std::string> otherNames(const std::string& p) {
  std::vector<std::string> out = {p + ".", p + ".."};
  std::wstring buf(32768, L'\0');
  const DWORD n =
      GetShortPathNameW(sys::wide(p).c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  EXPECT_GT(n, 0u) << p;
  if (n > 0 && n < buf.size()) {
    const std::string shortName = sys::narrow(std::wstring_view(buf.data(), n));
    if (shortName != p) out.push_back(shortName);
  }
  return out;
}

// An existing log named otherwise than its folder spells it is the same file, appended to;
// a link so named is refused all the same.
TEST_F(LogTest, ALogByItsShortNameOrWithATrailingDotIsItselfAndALinkIsNot) {
  harness::writeText(log, "before\n");
  std::string want = "before\n";
  const auto logNames = otherNames(log);
  // Wine makes short names everywhere; Windows only where the volume is set to.
  if (harness::underWine()) {
    EXPECT_EQ(logNames.size(), 3u) << "no short name";
  }
  for (const std::string& name : logNames) {
    SCOPED_TRACE(name);
    auto r = run({"-uninstall", "-log", name}, Input::Pipe);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(has(r.out, "Warning")) << r.out;
    EXPECT_EQ(readText(log), want += r.out);
  }
  for (const std::string& name : harness::names(box.root)) {
    if (name.starts_with("journal")) {
      EXPECT_EQ(name, path::base(log)) << "a second log was made";
    }
  }

  const std::string link = path::join({box.root, "linked journal.log"});
  const std::string target = path::join({box.root, "elsewhere", "precious.txt"});
  harness::writeText(target, "precious\n");
  auto made = box.symlink(link, target, harness::LinkTo::File);
  ASSERT_TRUE(made) << made.error().text;
  if (!*made) GTEST_SKIP() << "this user may not make symbolic links here";
  for (const std::string& name : otherNames(link)) {
    SCOPED_TRACE(name);
    auto r = run({"-uninstall", "-log", name}, Input::Pipe);
    EXPECT_EQ(
        r.out.rfind("Warning: could not open log file: open " + name + ": the log file is a link\n",
                    0),
        0u)
        << r.out;
  }
  EXPECT_EQ(readText(target), "precious\n");
}

// A name that is no disk file: a pipe another program reads the log from, and NUL. Append
// access would give the pipe no write, so it is opened for writing instead, and once: the
// server here offers one instance, as a simple log collector does. When another client holds
// that instance, setup waits for it (the other lets go after a moment).
TEST_F(LogTest, APipeGetsTheWholeTranscript) {
  const std::string pipe = "\\\\.\\pipe\\vessik-log-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring wpipe = sys::wide(pipe);
  const std::string plain = run({"-uninstall"}, Input::Pipe).out;
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its instance taken a moment" : "its instance free");
    HANDLE instance = CreateNamedPipeW(wpipe.c_str(), PIPE_ACCESS_INBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    ASSERT_NE(instance, INVALID_HANDLE_VALUE);
    // Taken before the reader starts, so that a failure here leaves no thread behind. (Under
    // a load that delays setup's start past the other's 2 s, setup finds the instance free
    // and this case shows only that it connects once.)
    HANDLE first = INVALID_HANDLE_VALUE;
    if (taken) {
      first = CreateFileW(wpipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(first, INVALID_HANDLE_VALUE);
    }
    // The reading end: each client in turn is read to its end; what the last one wrote counts.
    std::string received;
    std::thread reader([&, clients = taken ? 2 : 1] {
      for (int i = 0; i < clients; ++i) {
        received.clear();
        if (ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
          char buf[4096];
          DWORD got = 0;
          while (ReadFile(instance, buf, sizeof buf, &got, nullptr) && got > 0) {
            received.append(buf, got);
          }
        }
        DisconnectNamedPipe(instance);
      }
    });
    std::thread other;
    if (taken) {
      other = std::thread([first] {
        Sleep(2000);
        CloseHandle(first);
      });
    }
    auto r = run({"-uninstall", "-log", pipe}, Input::Pipe);
    if (other.joinable()) other.join();
    // Lets the reader go where setup never came.
    HANDLE late = CreateFileW(wpipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
    reader.join();
    CloseHandle(instance);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(has(r.out, "Warning")) << r.out;
    EXPECT_EQ(r.out, plain);
    EXPECT_EQ(received, r.out);
  }

  auto toNul = run({"-uninstall", "-log", "NUL"}, Input::Pipe);
  EXPECT_EQ(toNul.out, plain);
}

// A relative name is taken from the folder setup was started in, not from setup's own.
TEST_F(LogTest, ARelativeNameIsInTheCurrentFolder) {
  auto r = run({"-uninstall", "-log", "setup.log"}, Input::Pipe);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(readText(path::join({box.work, "setup.log"})), r.out);
  EXPECT_FALSE(exists(path::join({box.src, "setup.log"})));
}

// The warning comes first, on standard error; the run then says and ends as without -log.
TEST_F(LogTest, ALogThatCannotBeOpenedIsAWarningAndChangesNothingElse) {
  struct Case {
    std::string path;
    DWORD code;
  } cases[] = {
      {box.work, ERROR_ACCESS_DENIED},  // a folder
      {path::join({box.root, "missing", "setup.log"}), ERROR_PATH_NOT_FOUND},
  };
  // A fatal install (no binaries, status 1) and an uninstall of nothing (status 0).
  const std::vector<std::string> procedures[] = {{}, {"-uninstall"}, {"-quiet", "-uninstall"}};
  for (const auto& c : cases) {
    for (const auto& args : procedures) {
      std::string trace = c.path;
      for (const auto& a : args) trace += " " + a;
      SCOPED_TRACE(trace);
      auto plain = run(args, Input::Pipe);
      auto logged = args;
      logged.insert(logged.begin(), {"-log", c.path});
      auto r = run(logged, Input::Pipe);
      EXPECT_EQ(r.exitCode, plain.exitCode);
      const std::string warning =
          "Warning: could not open log file: " + sys::osError("open", c.path, c.code).text + "\n";
      EXPECT_EQ(r.out, warning + plain.out);
      // On standard error, which the line of its own above cannot tell.
      auto o = box.options(logged);
      o.input = Input::Pipe;
      auto apart = harness::runToEnd(o);
      EXPECT_EQ(apart.err.rfind(warning, 0), 0u) << apart.err;
      EXPECT_FALSE(has(apart.out, "Warning")) << apart.out;
    }
  }
  EXPECT_FALSE(exists(path::join({box.root, "missing"})));
}

// The log is open before the run looks for another one, so a refused run is logged too.
TEST_F(LogTest, ARefusedSecondRunIsLogged) {
  auto held = sys::claimName(setup::instanceLockName(inst));
  ASSERT_TRUE(held) << held.error().text;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-log", log}, {"-quiet", "-log", log}}) {
    auto r = run(args, Input::Null);
    EXPECT_EQ(r.exitCode, 1618u);
    EXPECT_EQ(r.out, "Setup is already running.\n");
  }
  EXPECT_EQ(readText(log), "Setup is already running.\nSetup is already running.\n");
}

}  // namespace
