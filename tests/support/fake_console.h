// A Console for in-process runs: scripted answers, a captured transcript and dialogs.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console.h"

namespace harness {

class FakeConsole final : public setup::Console {
 public:
  struct Dialog {
    std::string title;
    std::string text;
    bool error = false;
  };

  // What a read gives once the scripted answers are used up: end of input, or what a read
  // that Ctrl+C broke off gives (the console's ERROR_OPERATION_ABORTED).
  enum class Then { EndOfInput, CtrlC };

  explicit FakeConsole(bool interactive = false, std::deque<std::string> answers = {},
                       Then then = Then::EndOfInput)
      : interactive_(interactive), answers_(std::move(answers)), then_(then) {}

  void out(std::string_view t) override { out_ += t; }
  void err(std::string_view t) override { err_ += t; }
  bool isInteractive() override { return interactive_; }
  // The next scripted line, then what then_ says.
  std::optional<std::string> readLine() override {
    ++reads_;
    if (answers_.empty()) {
      if (then_ == Then::CtrlC) return std::nullopt;
      return std::string();
    }
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  void showMessage(std::string_view title, std::string_view text, bool error) override {
    dialogs_.push_back({std::string(title), std::string(text), error});
  }

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  const std::vector<Dialog>& dialogs() const { return dialogs_; }
  int reads() const { return reads_; }

 private:
  bool interactive_;
  std::deque<std::string> answers_;
  Then then_;
  std::string out_, err_;
  std::vector<Dialog> dialogs_;
  int reads_ = 0;
};

}  // namespace harness
