// The run's console: quiet answers and the transcript copied into the log.
#include "run_console.h"

#include "sys/fs.h"
#include "sys/open_file.h"

namespace setup {

void RunConsole::out(std::string_view text) {
  inner_.out(text);
  log(text);
}

void RunConsole::err(std::string_view text) {
  inner_.err(text);
  log(text);
}

void RunConsole::log(std::string_view text) {
  if (!log_) return;
  // A write that fails (a full disk, a pipe closed) costs the log its rest, never the run;
  // writing on after it would leave a gap in the log that nothing shows.
  if (auto written = sys::writeAll(log_.get(), logPath_, text); !written) {
    log_.reset();
    inner_.err("Warning: could not write log file: ");
    errLine(inner_, written.error().text);
  }
}

void RunConsole::openLog(std::string_view path) {
  if (path.empty()) return;
  auto file = sys::openLog(path);
  if (file) {
    log_ = std::move(*file);
    logPath_ = path;
    return;
  }
  inner_.err("Warning: could not open log file: ");
  errLine(inner_, file.error().text);
}

}  // namespace setup
