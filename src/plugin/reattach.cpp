/*
 * Builds the debug-mode attach text: reattachJSON describes the running process, and
 * reattachInstructions quotes that JSON for a shell.
 */
#include "plugin/reattach.h"

#include <nlohmann/json.hpp>

namespace plugin {

std::string reattachJSON(std::string_view providerAddress, int pid, const ListenAddress& addr) {
  nlohmann::ordered_json config = {
      {"Protocol", "grpc"},
      {"ProtocolVersion", kProviderProtocolVersion},
      {"Pid", pid},
      {"Test", true},
      {"Addr", {{"Network", addr.network}, {"String", addr.address}}},
  };
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  all[std::string(providerAddress)] = std::move(config);
  // Compact, so the value stays on one line; invalid UTF-8 is replaced where dump would otherwise
  // throw.
  return all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reattachInstructions(std::string_view providerAddress, int pid, const ListenAddress& addr) {
  std::string quoted;
  for (char c : reattachJSON(providerAddress, pid, addr)) {
    // Single quotes allow no escape inside, so each one closes the string, adds a double-quoted
    // quote and reopens it.
    if (c == '\'')
      quoted += "'\"'\"'";
    else
      quoted.push_back(c);
  }
  return "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment variable with "
         "the following:\n\n\tTF_REATTACH_PROVIDERS='" +
         quoted + "'\n\n";
}

}  // namespace plugin
