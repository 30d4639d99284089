// The Console of one run, over the system's: with -quiet no question, no retry prompt and
// no dialog, as if nobody sat at the keyboard; with -log everything written to standard
// output and error also goes to the end of the log file as it is written, so the file
// holds the transcript in its order, until a write to it fails, which is said once.
#pragma once

#include <string>
#include <string_view>

#include "console.h"
#include "sys/handle.h"

namespace setup {

class RunConsole final : public Console {
 public:
  // Until a log is opened the transcript goes to inner alone.
  RunConsole(Console& inner, bool quiet) : inner_(inner), quiet_(quiet) {}

  // Appends the transcript to the file at path from now on; nothing when path is empty.
  // One that cannot be opened (a link there among the reasons) is the warning "Warning:
  // could not open log file: " and the reason on standard error, and no log. The first
  // write to it that fails is the warning "Warning: could not write log file: " and the
  // reason, and the log ends there: it never has a gap.
  void openLog(std::string_view path);

  void out(std::string_view text) override;
  void err(std::string_view text) override;
  // Quiet, every question takes its default, and nothing is retried.
  bool isInteractive() override { return !quiet_ && inner_.isInteractive(); }
  std::optional<std::string> readLine() override {
    return quiet_ ? std::string() : inner_.readLine();
  }
  void showMessage(std::string_view title, std::string_view text, bool error) override {
    if (!quiet_) inner_.showMessage(title, text, error);
  }

 private:
  void log(std::string_view text);

  Console& inner_;
  bool quiet_;
  sys::UniqueFile log_;
  std::string logPath_;
};

}  // namespace setup
