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
  // A write that fails (a full disk) costs the log its rest, never the run.
  if (log_) (void)sys::writeAll(log_.get(), {}, text);
}

void RunConsole::openLog(std::string_view path) {
  if (path.empty()) return;
  auto file = sys::openForAppend(path);
  if (file) {
    log_ = std::move(*file);
    return;
  }
  inner_.err("Warning: could not open log file: ");
  errLine(inner_, file.error().text);
}

}  // namespace setup
