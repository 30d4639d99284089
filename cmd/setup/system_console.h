// The Console of a real run: the process's standard handles and MessageBoxW.
#pragma once

#include <windows.h>

#include "console.h"
#include "sys/handle.h"

namespace setup {

class SystemConsole final : public Console {
 public:
  SystemConsole();

  void out(std::string_view text) override;
  void err(std::string_view text) override;
  bool isInteractive() override;
  std::optional<std::string> readLine() override;
  void showMessage(std::string_view title, std::string_view text, bool error) override;

 private:
  using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

  void write(HANDLE h, std::string_view text);
  // user32 is bound by name at the first dialog: a run without one never loads it.
  MessageBoxFn messageBox();

  HANDLE in_;
  HANDLE out_;
  HANDLE err_;
  sys::UniqueModule user32_;
  MessageBoxFn messageBox_ = nullptr;
  bool bindTried_ = false;
};

}  // namespace setup
