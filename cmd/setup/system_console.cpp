// The process's own console: standard handles written as UTF-8 or wide text, answers read
// in line mode, and MessageBoxW bound at the first dialog.
#include "system_console.h"

#include <optional>

#include "sys/module.h"
#include "sys/wide.h"

namespace setup {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// A NUL inside cannot reach the system as a C string; the system then picks its default.
std::optional<std::wstring> zeroTerminated(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  return sys::wide(s);
}

// For one read: line input, echo and processed input, whatever mode another program left
// the console in (in a raw mode Enter would end no line and nothing typed would show), and
// no virtual-terminal input, which would put the escape sequences of keys into the answer.
// The mode found comes back afterwards.
class CookedInput {
 public:
  CookedInput(HANDLE in, DWORD found) : in_(in), found_(found) {
    SetConsoleMode(in, (found | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT) &
                           ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT});
  }
  ~CookedInput() { SetConsoleMode(in_, found_); }
  CookedInput(const CookedInput&) = delete;
  CookedInput& operator=(const CookedInput&) = delete;

 private:
  HANDLE in_;
  DWORD found_;
};

}  // namespace

SystemConsole::SystemConsole()
    : in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      err_(GetStdHandle(STD_ERROR_HANDLE)) {}

void SystemConsole::write(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(h)) {
    // The console takes wide characters, so the em dash and other non-ASCII text show
    // whatever its code page.
    std::wstring w = sys::wide(text);
    std::wstring_view rest = w;
    while (!rest.empty()) {
      DWORD put = 0;
      if (!WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &put, nullptr) ||
          put == 0) {
        return;
      }
      rest.remove_prefix(put);
    }
    return;
  }
  while (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0)
      return;
    text.remove_prefix(put);
  }
}

void SystemConsole::out(std::string_view text) { write(out_, text); }
void SystemConsole::err(std::string_view text) { write(err_, text); }

bool SystemConsole::isInteractive() {
  if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) return false;
  SetLastError(ERROR_SUCCESS);
  const DWORD type = GetFileType(in_);
  return type == FILE_TYPE_CHAR && GetLastError() == ERROR_SUCCESS;
}

std::optional<std::string> SystemConsole::readLine() {
  std::string line;
  if (in_ == nullptr || in_ == INVALID_HANDLE_VALUE) return line;
  if (DWORD mode = 0; GetConsoleMode(in_, &mode)) {
    const CookedInput cooked(in_, mode);
    // One character at a time, so nothing past the line is taken from the console.
    std::wstring typed;
    while (true) {
      wchar_t c = 0;
      DWORD got = 0;
      SetLastError(ERROR_SUCCESS);
      if (!ReadConsoleW(in_, &c, 1, &got, nullptr) || got == 0) {
        // Ctrl+C or Ctrl+Break gives no characters and this code, whether or not the call
        // says it failed, while the default handler ends the process from another thread.
        if (GetLastError() == ERROR_OPERATION_ABORTED) return std::nullopt;
        break;
      }
      typed.push_back(c);
      if (c == L'\n') break;
    }
    line = sys::narrow(typed);
  } else {
    // Byte by byte, so the next question gets the next line of a pipe or file.
    while (true) {
      char c = 0;
      DWORD got = 0;
      if (!ReadFile(in_, &c, 1, &got, nullptr) || got == 0) break;
      line.push_back(c);
      if (c == '\n') break;
    }
  }
  return line;
}

SystemConsole::MessageBoxFn SystemConsole::messageBox() {
  if (!bindTried_) {
    bindTried_ = true;
    if (auto m = sys::loadSystemLibrary(L"user32.dll")) {
      user32_ = std::move(*m);
      messageBox_ = reinterpret_cast<MessageBoxFn>(
          reinterpret_cast<void*>(GetProcAddress(user32_.get(), "MessageBoxW")));
    }
  }
  return messageBox_;
}

void SystemConsole::showMessage(std::string_view title, std::string_view text, bool error) {
  MessageBoxFn box = messageBox();
  // Without the function there is no dialog; the transcript already said everything.
  if (box == nullptr) return;
  const auto t = zeroTerminated(title);
  const auto m = zeroTerminated(text);
  box(nullptr, m ? m->c_str() : nullptr, t ? t->c_str() : nullptr,
      MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace setup
