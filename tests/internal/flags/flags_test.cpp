// The command line: every flag form in one table, boolean values, string values and the usage.
#include <gtest/gtest.h>

#include <optional>

#include "flags/flags.h"
#include "text/quote.h"

namespace {

using Outcome = flags::Parsed::Outcome;

constexpr char kUsage[] =
    "Usage of C:\\dl\\setup.exe:\n"
    "  -log file\n    \tAlso append everything setup writes to file\n"
    "  -quiet\n    \tAsk nothing and show no dialog: autostart on, configuration kept\n"
    "  -uninstall\n    \tRemove installed files and autostart entry\n";

TEST(Flags, Table) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    bool uninstall;
    std::string firstLine;  // the message before the usage text, for errors
    bool quiet = false;
    std::string log = "";
  } cases[] = {
      {{}, Outcome::Run, false, ""},
      {{"-quiet"}, Outcome::Run, false, "", true},
      {{"--quiet", "-uninstall"}, Outcome::Run, true, "", true},
      {{"-uninstall", "-quiet=0"}, Outcome::Run, true, "", false},
      {{"-quiet", "-quiet=F"}, Outcome::Run, false, "", false},
      {{"-quiet", "true"}, Outcome::Run, false, "", true},  // never takes the next argument
      {{"-quiet", "x", "-uninstall"}, Outcome::Run, false, "", true},
      {{"-Quiet"}, Outcome::Error, false, "flag provided but not defined: -Quiet"},
      {{"-quiet=on"},
       Outcome::Error,
       false,
       "invalid boolean value \"on\" for -quiet: parse error"},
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
      // A string flag takes its value after "=" or as the next argument, whatever it holds.
      {{"-log", "C:\\x y\\setup.log"}, Outcome::Run, false, "", false, "C:\\x y\\setup.log"},
      {{"-log=C:\\setup.log"}, Outcome::Run, false, "", false, "C:\\setup.log"},
      {{"--log", "a.log", "-quiet"}, Outcome::Run, false, "", true, "a.log"},
      {{"--log=a=b", "-uninstall"}, Outcome::Run, true, "", false, "a=b"},
      {{"-log", "-quiet"}, Outcome::Run, false, "", false, "-quiet"},
      {{"-log", "-h"}, Outcome::Run, false, "", false, "-h"},
      {{"-log", "--", "-uninstall"}, Outcome::Run, true, "", false, "--"},
      {{"-log", "a", "install", "-uninstall"}, Outcome::Run, false, "", false, "a"},
      {{"-log=a", "-log", "b"}, Outcome::Run, false, "", false, "b"},  // the last one counts
      // An empty value, as the platform's parser takes it: no log, also after an earlier one.
      {{"-log="}, Outcome::Run, false, "", false, ""},
      {{"-log", "", "-quiet"}, Outcome::Run, false, "", true, ""},
      {{"-log=a", "-log="}, Outcome::Run, false, "", false, ""},
      {{"-log"}, Outcome::Error, false, "flag needs an argument: -log"},
      {{"--log"}, Outcome::Error, false, "flag needs an argument: -log"},
      {{"-quiet", "-log=a", "-log"}, Outcome::Error, false, "flag needs an argument: -log"},
      {{"-Log", "a"}, Outcome::Error, false, "flag provided but not defined: -Log"},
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
        EXPECT_EQ(p.quiet, c.quiet);
        EXPECT_EQ(p.log, c.log);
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

// Every spelling the platform's parser takes, and some it refuses, for each flag.
TEST(Flags, BooleanValues) {
  struct Case {
    std::string value;
    std::optional<bool> set;  // empty: refused
  } cases[] = {
      {"1", true},      {"t", true},      {"T", true},   {"TRUE", true}, {"true", true},
      {"True", true},   {"0", false},     {"f", false},  {"F", false},   {"FALSE", false},
      {"false", false}, {"False", false}, {"", {}},      {"yes", {}},    {"no", {}},
      {"tRUE", {}},     {"TrUe", {}},     {"fALSE", {}}, {"2", {}},      {"on", {}},
      {" true", {}},    {"true ", {}},    {"01", {}},    {"y", {}},
  };
  for (std::string_view flag : {"quiet", "uninstall"}) {
    for (const auto& c : cases) {
      for (std::string_view dashes : {"-", "--"}) {
        std::string arg(dashes);
        arg.append(flag).append("=").append(c.value);
        SCOPED_TRACE(arg);
        // The flag starts out set, so a value that clears it shows.
        const auto p = flags::parse("setup", {std::string("-").append(flag), arg});
        if (!c.set) {
          ASSERT_EQ(p.outcome, Outcome::Error);
          EXPECT_EQ(p.message, "invalid boolean value " + text::quote(c.value) + " for -" +
                                   std::string(flag) + ": parse error\n" + flags::usage("setup"));
          continue;
        }
        ASSERT_EQ(p.outcome, Outcome::Run);
        EXPECT_EQ(flag == "quiet" ? p.quiet : p.uninstall, *c.set);
        EXPECT_FALSE(flag == "quiet" ? p.uninstall : p.quiet);
      }
    }
  }
}

TEST(Flags, UsageNamesTheProgramAsTyped) {
  EXPECT_EQ(flags::usage("setup"),
            "Usage of setup:\n"
            "  -log file\n    \tAlso append everything setup writes to file\n"
            "  -quiet\n    \tAsk nothing and show no dialog: autostart on, configuration kept\n"
            "  -uninstall\n    \tRemove installed files and autostart entry\n");
}

}  // namespace
