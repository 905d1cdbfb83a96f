// Helpers every end-to-end test may use on top of the CLI workspace (terraform_cli.h):
// reading `show -json` and `plan -detailed-exitcode`, and running with each installed CLI.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "terraform_cli.h"

namespace e2e {

// `show -json` of the workspace's state; a discarded value (is_discarded()) when the CLI
// fails or prints something else.
nlohmann::json showJSON(const Workspace& ws);

// The attribute values of the resource at `address` ("kestrane_server.a",
// "data.kestrane_image.i") in `show -json` output; null when there is none.
nlohmann::json resourceValues(const nlohmann::json& show, const std::string& address);

// What `plan -detailed-exitcode` answered.
enum class PlanOutcome { NoChanges, Changes, Failed };
PlanOutcome planOutcome(const RunResult& plan);

// Every CLI to test with: KESTRANE_TF_CLI alone when set, else terraform and tofu, each if
// on PATH. Never empty: {""} when there is none, so tests still run and report the lack.
std::vector<std::string> availableCLIs();

// Points cliPath(), and so every workspace run, at `cli` while in scope.
class UsingCLI {
 public:
  explicit UsingCLI(const std::string& cli);
  ~UsingCLI();
  UsingCLI(const UsingCLI&) = delete;
  UsingCLI& operator=(const UsingCLI&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace e2e
