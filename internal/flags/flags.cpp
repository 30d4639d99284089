// The flag table, the usage text and the parser with its messages.
#include "flags/flags.h"

#include <initializer_list>
#include <iterator>
#include <optional>

#include "text/quote.h"

namespace flags {
namespace {

// A boolean flag sets field; a string flag, with the name of its value, sets text.
struct Flag {
  std::string_view name;
  std::string_view usage;
  bool Parsed::*field = nullptr;
  std::string Parsed::*text = nullptr;
  std::string_view valueName = {};
};

// Sorted by name, the order the usage lists them in.
constexpr Flag kFlags[] = {
    {"log", "Also append everything setup writes to file", nullptr, &Parsed::log, "file"},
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
  // The false spellings, then the true ones.
  static constexpr std::string_view kSpellings[] = {"0", "f", "F", "FALSE", "false", "False",
                                                    "1", "t", "T", "TRUE",  "true",  "True"};
  for (std::size_t i = 0; i < std::size(kSpellings); ++i) {
    if (v == kSpellings[i]) return i >= std::size(kSpellings) / 2;
  }
  return std::nullopt;
}

// The message joined from parts, a line feed and the usage.
Parsed failure(std::string_view program, std::initializer_list<std::string_view> parts) {
  Parsed p;
  p.outcome = Parsed::Outcome::Error;
  for (std::string_view part : parts) p.message += part;
  p.message += '\n';
  p.message += usage(program);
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
    if (!f.valueName.empty()) {
      u += ' ';
      u += f.valueName;
    }
    u += "\n    \t";
    u += f.usage;
    u += "\n";
  }
  return u;
}

Parsed parse(std::string_view program, const std::vector<std::string>& args) {
  Parsed result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    if (name.size() < 2 || name[0] != '-') break;
    name.remove_prefix(1);
    if (name[0] == '-') {
      if (name.size() == 1) break;  // "--" ends the flags
      name.remove_prefix(1);
    }
    if (name[0] == '-' || name[0] == '=') return failure(program, {"bad flag syntax: ", args[i]});
    std::optional<std::string_view> value;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string_view(name.data() + eq + 1, name.size() - eq - 1);
      name.remove_suffix(name.size() - eq);
    }
    const Flag* flag = find(name);
    if (flag == nullptr) {
      if (name == "h" || name == "help") {
        Parsed help;
        help.outcome = Parsed::Outcome::Help;
        help.message = usage(program);
        return help;
      }
      return failure(program, {"flag provided but not defined: -", name});
    }
    if (flag->text != nullptr) {
      // Whatever follows is the value, even when it looks like a flag.
      if (!value) {
        if (i + 1 == args.size()) return failure(program, {"flag needs an argument: -", name});
        value = args[++i];
      }
      result.*flag->text = std::string(*value);
      continue;
    }
    if (!value) {
      result.*flag->field = true;  // a boolean flag never takes the next argument
      continue;
    }
    auto b = parseBool(*value);
    if (!b) {
      return failure(program, {"invalid boolean value ", text::quote(*value), " for -", name,
                               ": parse error"});
    }
    result.*flag->field = *b;
  }
  return result;
}

}  // namespace flags
