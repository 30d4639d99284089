// A throw-away user profile and source folder for one test, removed afterwards together
// with any process started from it.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "base/error.h"
#include "harness.h"
#include "links.h"

namespace harness {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string root;
  std::string src;      // holds a copy of setup.exe; binaries are put here
  std::string profile;  // USERPROFILE
  std::string local;    // LOCALAPPDATA
  std::string roaming;  // APPDATA
  std::string startup;  // the Startup folder of roaming
  std::string work;     // the current folder of runs
  std::string tools;    // first on PATH: holds the PowerShell stand-in and what tests add
  std::string temp;     // TMP and TEMP: the temporary folder of runs

  std::string setupExe() const;
  std::string installDir() const;
  std::string settingsPath() const;
  std::string shortcut() const;
  std::string logPath() const;

  // Copies a built program (by its file name next to the test) to dir\name.
  void copyBuilt(std::string_view built, std::string_view dir, std::string_view name) const;
  // The usual pair: the widget and meter stand-ins under their names in src.
  void addBinaries() const;

  // Options for running setup.exe here: the sandbox profile and temporary folder, PATH of
  // tools only, the stand-in log, standard input on the null device.
  RunOptions options(std::vector<std::string> args = {}) const;
  RunResult runSetup(std::vector<std::string> args = {}) const {
    return run(options(std::move(args)));
  }

  // What the stand-ins wrote (empty when nothing).
  std::string log() const;

  // makeSymlink inside the sandbox. Under Wine the sandbox then goes from the Linux side at
  // the end: no Windows call there removes such a link without reaching its target.
  base::Result<bool> symlink(const std::string& link, const std::string& target, LinkTo kind);

  // Starts a widget stand-in from exe, logging here, and waits until it runs; the
  // error says what went wrong. Asked to stop, it runs on for lingerMs.
  base::Status startWidget(const std::string& exe, unsigned lingerMs = 0) const;

 private:
  bool linked_ = false;
};

std::string systemDir();

// Runs setup.exe in box with args while another run holds its install directory: it must
// wait the 10 seconds out, then end with 1618 and "Setup is already running." alone.
void expectRefusedAfterTheWait(const Sandbox& box, std::vector<std::string> args);

// Whole-file helpers for tests.
std::string readText(std::string_view path);
void writeText(std::string_view path, std::string_view data);
bool exists(std::string_view path);
// The names in dir but . and .., in the file system's order; none when it cannot be listed.
std::vector<std::string> names(std::string_view dir);

// Flips one bit in the middle of the RCDATA resource of that name in the image file exe, as
// a download damaged on the way would be.
void damageResource(const std::string& exe, const std::string& name);
// Changes the bytes of that resource in exe, its size kept.
void editResource(const std::string& exe, const std::string& name,
                  const std::function<void(std::string&)>& edit);
// Gives that resource another last letter, so that the image no longer has it by its name.
void renameResource(const std::string& exe, const std::string& name, wchar_t last);

}  // namespace harness
