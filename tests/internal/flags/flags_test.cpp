#include <gtest/gtest.h>

#include "flags/flags.h"

namespace {

using Outcome = flags::Parsed::Outcome;

constexpr char kUsage[] =
    "Usage of C:\\dl\\setup.exe:\n  -uninstall\n    \tRemove installed files and autostart entry\n";

TEST(Flags, Table) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    bool uninstall;
    std::string firstLine;  // the message before the usage text, for errors
  } cases[] = {
      {{}, Outcome::Run, false, ""},
      {{"-uninstall"}, Outcome::Run, true, ""},
      {{"--uninstall"}, Outcome::Run, true, ""},
      {{"-uninstall=true"}, Outcome::Run, true, ""},
      {{"-uninstall=T"}, Outcome::Run, true, ""},
      {{"--uninstall=1"}, Outcome::Run, true, ""},
      {{"-uninstall=false"}, Outcome::Run, false, ""},
      {{"-uninstall=F"}, Outcome::Run, false, ""},
      {{"-uninstall", "-uninstall=0"}, Outcome::Run, false, ""},  // the last one counts
      {{"-uninstall=False", "-uninstall"}, Outcome::Run, true, ""},
      {{"-uninstall", "false"}, Outcome::Run, true, ""},     // never takes the next argument
      {{"install", "-uninstall"}, Outcome::Run, false, ""},  // stops at a non-flag
      {{"/uninstall"}, Outcome::Run, false, ""},
      {{"-", "-uninstall"}, Outcome::Run, false, ""},
      {{"--", "-uninstall"}, Outcome::Run, false, ""},
      {{"--", "-Uninstall"}, Outcome::Run, false, ""},
      {{"-uninstall", "--", "-bogus"}, Outcome::Run, true, ""},
      {{"-h"}, Outcome::Help, false, ""},
      {{"-help"}, Outcome::Help, false, ""},
      {{"--h"}, Outcome::Help, false, ""},
      {{"--help=yes"}, Outcome::Help, false, ""},
      {{"-uninstall", "-h"}, Outcome::Help, false, ""},
      {{"-Uninstall"}, Outcome::Error, false, "flag provided but not defined: -Uninstall"},
      {{"--nope=1"}, Outcome::Error, false, "flag provided but not defined: -nope"},
      {{"-HELP"}, Outcome::Error, false, "flag provided but not defined: -HELP"},
      {{"-uninstall=yes"},
       Outcome::Error,
       false,
       "invalid boolean value \"yes\" for -uninstall: parse error"},
      {{"-uninstall="},
       Outcome::Error,
       false,
       "invalid boolean value \"\" for -uninstall: parse error"},
      {{"-uninstall=\"x\\"},
       Outcome::Error,
       false,
       "invalid boolean value \"\\\"x\\\\\" for -uninstall: parse error"},
      {{"-uninstall=a\tb"},
       Outcome::Error,
       false,
       "invalid boolean value \"a\\tb\" for -uninstall: parse error"},
      {{"---uninstall"}, Outcome::Error, false, "bad flag syntax: ---uninstall"},
      {{"-=true"}, Outcome::Error, false, "bad flag syntax: -=true"},
      {{"--=x"}, Outcome::Error, false, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const auto p = flags::parse("C:\\dl\\setup.exe", c.args);
    ASSERT_EQ(p.outcome, c.outcome);
    switch (c.outcome) {
      case Outcome::Run:
        EXPECT_EQ(p.uninstall, c.uninstall);
        EXPECT_EQ(p.message, "");
        EXPECT_EQ(p.exitStatus(), 0);
        break;
      case Outcome::Help:
        EXPECT_EQ(p.message, kUsage);
        EXPECT_EQ(p.exitStatus(), 0);
        break;
      case Outcome::Error:
        EXPECT_EQ(p.message, c.firstLine + "\n" + kUsage);
        EXPECT_EQ(p.exitStatus(), 2);
        break;
    }
  }
}

TEST(Flags, UsageNamesTheProgramAsTyped) {
  EXPECT_EQ(flags::usage("setup"),
            "Usage of setup:\n  -uninstall\n    \tRemove installed files and autostart entry\n");
}

}  // namespace
