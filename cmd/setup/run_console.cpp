#include "run_console.h"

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
  // A file takes the whole text in one write; one that fails (a full disk) costs the log
  // its rest, never the run.
  DWORD put = 0;
  if (log_) WriteFile(log_.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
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
