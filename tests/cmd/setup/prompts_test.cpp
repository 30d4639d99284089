// Questions, the in-use test and the single retry, driven through the console seam.
#include <gtest/gtest.h>
#include <windows.h>

#include "fake_console.h"
#include "prompts.h"

namespace {

using harness::FakeConsole;

TEST(Ask, AnswersForBothQuestions) {
  struct Case {
    std::deque<std::string> input;  // empty: end of input at once
    bool yesNo, no;
  } cases[] = {
      {{"YES\n"}, true, true},
      {{"  y  \n"}, true, true},
      {{"Yes\r\n"}, true, true},
      {{"ye\n"}, false, false},
      {{"n\n"}, false, false},
      {{"no\n"}, false, false},
      {{"\n"}, true, false},
      {{}, true, false},
      {{"y"}, true, true},  // a last line without its line feed
      // Unicode white space is trimmed like ASCII: no-break, ideographic, em space.
      {{"y\xC2\xA0\r\n"}, true, true},
      {{"\xE3\x80\x80YES\xE3\x80\x80\n"}, true, true},
      {{"\xE2\x80\x83n\n"}, false, false},
      // Ctrl+Z at the start of a line is end of input, whatever follows it; later in
      // the line it is just a character.
      {{"\x1A\r\n"}, true, false},
      {{"\x1Ay\r\n"}, true, false},
      {{"\x1An\r\n"}, true, false},
      {{"y\x1A\r\n"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.empty() ? "<eof>" : c.input.front());
    FakeConsole a(true, c.input);
    EXPECT_EQ(setup::askYesNo(a, "Enable?"), c.yesNo);
    EXPECT_EQ(a.out(), "Enable? [Y/n] ");
    FakeConsole b(true, c.input);
    EXPECT_EQ(setup::askNo(b, "Delete?"), c.no);
    EXPECT_EQ(b.out(), "Delete? [y/N] ");
  }
}

// A read that Ctrl+C broke off is no answer to either question, nor an Enter.
TEST(Ask, ABrokenOffReadIsNoAnswer) {
  FakeConsole a(true, {}, FakeConsole::Then::CtrlC);
  EXPECT_EQ(setup::askYesNo(a, "Enable?"), std::nullopt);
  EXPECT_EQ(a.out(), "Enable? [Y/n] ");
  FakeConsole b(true, {}, FakeConsole::Then::CtrlC);
  EXPECT_EQ(setup::askNo(b, "Delete?"), std::nullopt);
  EXPECT_EQ(b.out(), "Delete? [y/N] ");
  FakeConsole c(true, {"\n"}, FakeConsole::Then::CtrlC);
  EXPECT_TRUE(setup::pauseForEnter(c));
  EXPECT_FALSE(setup::pauseForEnter(c));
}

base::Status failing(std::uint32_t code) { return base::fail("open x: some text", code); }

TEST(IsFileInUse, DecidesByCodeNotText) {
  EXPECT_FALSE(setup::isFileInUse(base::Status{}));
  EXPECT_TRUE(setup::isFileInUse(failing(ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(setup::isFileInUse(failing(ERROR_SHARING_VIOLATION)));
  EXPECT_FALSE(setup::isFileInUse(failing(ERROR_FILE_NOT_FOUND)));
  // An English text without the code is not in use; a foreign text with it is.
  EXPECT_FALSE(setup::isFileInUse(base::fail("open x: Access is denied.", 0)));
  EXPECT_TRUE(setup::isFileInUse(base::fail("open x: Zugriff verweigert", ERROR_ACCESS_DENIED)));
}

TEST(BusyRetry, OnAConsoleOnePromptOneRetry) {
  FakeConsole c(true, {"\n"});
  int calls = 0;
  auto r = setup::busyRetry(c, "vessik-widget.exe", [&] {
    ++calls;
    return failing(ERROR_SHARING_VIOLATION);
  });
  EXPECT_FALSE(r);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(c.reads(), 1);
  EXPECT_EQ(
      c.out(),
      "  BUSY  vessik-widget.exe \xE2\x80\x94 please close the widget and press Enter to retry: ");
}

// Ctrl+C at the prompt: no retry, and a failure that says so, unlike every other result.
TEST(BusyRetry, ABrokenOffWaitIsNotRetriedAndSaysSo) {
  FakeConsole c(true, {}, FakeConsole::Then::CtrlC);
  int calls = 0;
  auto r = setup::busyRetry(c, "x", [&] {
    ++calls;
    return failing(ERROR_SHARING_VIOLATION);
  });
  EXPECT_TRUE(setup::isInterrupted(r));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c.reads(), 1);
  EXPECT_FALSE(setup::isInterrupted(base::Status{}));
  EXPECT_FALSE(setup::isInterrupted(failing(ERROR_SHARING_VIOLATION)));
  EXPECT_FALSE(setup::isInterrupted(failing(ERROR_OPERATION_ABORTED)));
}

TEST(BusyRetry, SecondResultIsFinal) {
  FakeConsole c(true);
  int calls = 0;
  auto r = setup::busyRetry(c, "x", [&]() -> base::Status {
    return ++calls == 1 ? failing(ERROR_ACCESS_DENIED) : base::Status{};
  });
  EXPECT_TRUE(r);
  EXPECT_EQ(calls, 2);
}

TEST(BusyRetry, NoRetryWithoutConsoleOrForOtherFailures) {
  for (bool interactive : {false, true}) {
    FakeConsole c(interactive);
    int calls = 0;
    const std::uint32_t code = interactive ? ERROR_FILE_NOT_FOUND : ERROR_SHARING_VIOLATION;
    auto r = setup::busyRetry(c, "x", [&] {
      ++calls;
      return failing(code);
    });
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.out(), "");
    EXPECT_EQ(c.reads(), 0);
  }
}

}  // namespace
