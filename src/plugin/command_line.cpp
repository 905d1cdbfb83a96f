/*
 * Walks the arguments once, in order, and gives back the options, or the first usage error or help
 * request it meets. Each flag is split at its first "=", checked by name, and its value turned
 * into a boolean.
 */
#include "plugin/command_line.h"

#include <fmt/format.h>

#include <optional>

namespace plugin {
namespace {

std::optional<bool> parseBool(const std::string& v) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"})
    if (v == f) return false;
  return std::nullopt;
}

}  // namespace

std::string usage(const std::string& program) {
  return fmt::format("Usage of {}:\n  -debug\n    \tStart provider in debug mode.\n", program);
}

CommandLine parseCommandLine(const std::string& program, const std::vector<std::string>& args) {
  ServeOptions options;
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-flag argument
    if (arg == "--") break;
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    // A value must be joined by "=": "-debug false" leaves debug true, and "false" then ends the
    // loop as a non-flag argument.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // "-=x" ends here with an empty name, "---debug" with the name "-debug".
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return UsageError{fmt::format("bad flag syntax: {}\n{}", arg, usage(program))};
    if (name == "h" || name == "help") return HelpRequested{usage(program)};
    if (name != "debug")
      return UsageError{fmt::format("flag provided but not defined: -{}\n{}", name, usage(program))};
    if (!value) {
      options.debug = true;
      continue;
    }
    auto b = parseBool(*value);
    if (!b)
      return UsageError{
          fmt::format("invalid boolean value \"{}\" for -debug: parse error\n{}", *value, usage(program))};
    // A later flag overrides an earlier one: "-debug -debug=false" gives false.
    options.debug = *b;
  }
  return options;
}

}  // namespace plugin
