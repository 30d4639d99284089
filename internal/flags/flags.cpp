#include "flags/flags.h"

#include <array>
#include <optional>

#include "text/quote.h"

namespace flags {
namespace {

struct Flag {
  std::string_view name;
  std::string_view usage;
  bool Parsed::*field;
};

// Sorted by name, the order the usage lists them in.
constexpr Flag kFlags[] = {
    {"quiet", "Ask nothing and show no dialog: autostart on, configuration kept", &Parsed::quiet},
    {"uninstall", "Remove installed files and autostart entry", &Parsed::uninstall},
};

const Flag* find(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::optional<bool> parseBool(std::string_view v) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (v == t) return true;
  }
  for (auto f : kFalse) {
    if (v == f) return false;
  }
  return std::nullopt;
}

Parsed failure(std::string_view program, std::string message) {
  Parsed p;
  p.outcome = Parsed::Outcome::Error;
  p.message = std::move(message) + "\n" + usage(program);
  return p;
}

}  // namespace

std::string usage(std::string_view program) {
  std::string u = "Usage of ";
  u += program;
  u += ":\n";
  for (const Flag& f : kFlags) {
    u += "  -";
    u += f.name;
    u += "\n    \t";
    u += f.usage;
    u += "\n";
  }
  return u;
}

Parsed parse(std::string_view program, const std::vector<std::string>& args) {
  Parsed result;
  for (const std::string& arg : args) {
    std::string_view s = arg;
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the flags
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure(program, "bad flag syntax: " + arg);
    }
    std::optional<std::string_view> value;
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = find(name);
    if (flag == nullptr) {
      if (name == "h" || name == "help") {
        Parsed help;
        help.outcome = Parsed::Outcome::Help;
        help.message = usage(program);
        return help;
      }
      return failure(program, "flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      result.*flag->field = true;  // a boolean flag never takes the next argument
      continue;
    }
    auto b = parseBool(*value);
    if (!b) {
      return failure(program, "invalid boolean value " + text::quote(*value) + " for -" +
                                  std::string(name) + ": parse error");
    }
    result.*flag->field = *b;
  }
  return result;
}

}  // namespace flags
