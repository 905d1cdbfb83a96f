// The plug-in's command line, parsed with Go's flag rules: "-debug", "--debug",
// "-debug=true|false", "-h"/"-help"; the first non-flag argument or "--" ends the flags.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "plugin/serve.h"

namespace plugin {

struct UsageError {
  std::string message;  // usage text included; print on stderr and exit 2
};
struct HelpRequested {
  std::string usage;  // print on stderr and exit 0
};

using CommandLine = std::variant<ServeOptions, UsageError, HelpRequested>;

// `args` excludes the program name, which `program` names in the usage text.
CommandLine parseCommandLine(const std::string& program, const std::vector<std::string>& args);

std::string usage(const std::string& program);

}  // namespace plugin
