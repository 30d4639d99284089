// The Console of a -quiet run: the transcript as ever, but no question, no retry prompt
// and no dialog, as if nobody sat at the keyboard.
#pragma once

#include "console.h"

namespace setup {

class QuietConsole final : public Console {
 public:
  explicit QuietConsole(Console& inner) : inner_(inner) {}

  void out(std::string_view text) override { inner_.out(text); }
  void err(std::string_view text) override { inner_.err(text); }
  // Every question then takes its default, and nothing is retried.
  bool isInteractive() override { return false; }
  std::optional<std::string> readLine() override { return std::string(); }
  void showMessage(std::string_view, std::string_view, bool) override {}

 private:
  Console& inner_;
};

}  // namespace setup
