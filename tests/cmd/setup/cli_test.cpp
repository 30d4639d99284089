// The command line of the real setup.exe: help, flag errors and which procedure runs.
#include <gtest/gtest.h>

#include "flags/flags.h"
#include "sandbox.h"

namespace {

class CliTest : public ::testing::Test {
 protected:
  harness::Sandbox box;
  harness::RunResult run(std::vector<std::string> args, std::optional<std::string> argv0 = {}) {
    auto o = box.options(std::move(args));
    o.argv0 = std::move(argv0);
    o.input = harness::Input::Pipe;  // no console: no questions
    o.env["PATH"] = box.tools;       // no taskkill to reach real processes
    return harness::run(o);
  }
};

TEST_F(CliTest, HelpPrintsUsageToStandardErrorAndExitsZero) {
  for (const char* form : {"-h", "--help", "-help=1"}) {
    SCOPED_TRACE(form);
    auto r = run({form});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, flags::usage(box.setupExe()));
  }
}

TEST_F(CliTest, UsageShowsTheProgramAsLaunched) {
  auto r = run({"-h"}, "setup");
  EXPECT_EQ(r.err,
            "Usage of setup:\n"
            "  -log file\n    \tAlso append everything setup writes to file\n"
            "  -quiet\n    \tAsk nothing and show no dialog: autostart on, configuration kept\n"
            "  -uninstall\n    \tRemove installed files and autostart entry\n");
}

TEST_F(CliTest, FlagErrorsExitTwoAndTouchNothing) {
  struct Case {
    std::string arg, message;
  } cases[] = {
      {"-Uninstall", "flag provided but not defined: -Uninstall"},
      {"-uninstall=maybe", "invalid boolean value \"maybe\" for -uninstall: parse error"},
      {"---x", "bad flag syntax: ---x"},
      {"-log", "flag needs an argument: -log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto r = run({c.arg}, "setup.exe");
    EXPECT_EQ(r.exitCode, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "\n" + flags::usage("setup.exe"));
  }
  EXPECT_FALSE(harness::exists(box.installDir()));
}

TEST_F(CliTest, ParsingChoosesTheProcedure) {
  struct Case {
    std::vector<std::string> args;
    std::string banner;
  } cases[] = {
      {{}, "vessik-meter setup\n"},
      {{"install", "-uninstall"}, "vessik-meter setup\n"},
      {{"-uninstall=false"}, "vessik-meter setup\n"},
      {{"/uninstall"}, "vessik-meter setup\n"},
      {{"-uninstall", "false"}, "vessik-meter uninstall\n"},
      {{"--uninstall"}, "vessik-meter uninstall\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    auto r = run(c.args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out.substr(0, c.banner.size()), c.banner) << r.out;
  }
}

}  // namespace
