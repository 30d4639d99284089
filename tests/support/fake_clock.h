// A clock for the waits of sys::WaitClock that tests drive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "sys/sync.h"

namespace harness {

// A clock on which a wait takes no time, or realMs per sleep, starting at `at` ms: each
// sleep moves it on by what was asked, runs duringSleep, and at a chosen moment what the
// test wants to happen then.
class FakeClock final : public sys::WaitClock {
 public:
  explicit FakeClock(unsigned realMs = 0, std::uint64_t at = 5'000'000)
      : start(at), realMs_(realMs) {}
  std::uint64_t nowMs() override { return now; }
  void sleepMs(unsigned ms) override {
    if (realMs_) Sleep(realMs_);
    now += ms;
    ++sleeps;
    if (duringSleep) duringSleep();
    if (then && now >= thenAt) std::exchange(then, nullptr)();
  }
  const std::uint64_t start;
  std::uint64_t now = start;
  int sleeps = 0;
  std::uint64_t thenAt = 0;
  std::function<void()> then;
  std::function<void()> duringSleep;

 private:
  unsigned realMs_;
};

}  // namespace harness
