/*
 * Turns CLI runs into values a test can check, and chooses which CLI they use. What showJSON
 * returns goes to resourceValues, which answers null for a discarded document, so a failed show
 * needs no check in between. UsingCLI works through the process environment, so its scopes must
 * nest.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace e2e {

nlohmann::json showJSON(const Workspace& ws) {
  auto r = ws.run({"show", "-json", "-no-color"});
  if (r.exitCode != 0) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(r.out, nullptr, false);
}

nlohmann::json resourceValues(const nlohmann::json& show, const std::string& address) {
  if (show.is_discarded() || !show.is_object()) return nullptr;
  auto values = show.find("values");
  if (values == show.end() || !values->contains("root_module")) return nullptr;
  for (const auto& res : (*values)["root_module"].value("resources", nlohmann::json::array()))
    if (res.value("address", "") == address) return res.value("values", nlohmann::json());
  return nullptr;
}

// Holds only for plans run with -detailed-exitcode; without it the CLI exits 0 for changes too.
PlanOutcome planOutcome(const RunResult& plan) {
  switch (plan.exitCode) {
    case 0:
      return PlanOutcome::NoChanges;
    case 2:
      return PlanOutcome::Changes;
    default:
      return PlanOutcome::Failed;
  }
}

std::vector<std::string> availableCLIs() {
  if (const char* v = std::getenv("KESTRANE_TF_CLI"); v != nullptr && *v != '\0') return {cliPath()};
  std::vector<std::string> found;
  const char* path = std::getenv("PATH");
  for (const char* name : {"terraform", "tofu"}) {
    std::string p = path != nullptr ? path : "";
    // For "/a:/b" this tries "/a" from 0 and "/b" from 3, then stops at 6. An empty PATH still
    // gets one pass, which looks in the current directory.
    for (size_t start = 0; start <= p.size();) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      auto candidate = std::filesystem::path(p.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) {
        found.push_back(candidate.string());
        break;
      }
      start = end + 1;
    }
  }
  if (found.empty()) found.push_back("");
  return found;
}

UsingCLI::UsingCLI(const std::string& cli) {
  // An unset variable leaves saved_ without a value, which the destructor tells apart from one set
  // to "".
  if (const char* v = std::getenv("KESTRANE_TF_CLI")) saved_ = v;
  if (cli.empty())
    ::unsetenv("KESTRANE_TF_CLI");
  else
    ::setenv("KESTRANE_TF_CLI", cli.c_str(), 1);
}

UsingCLI::~UsingCLI() {
  if (saved_)
    ::setenv("KESTRANE_TF_CLI", saved_->c_str(), 1);
  else
    ::unsetenv("KESTRANE_TF_CLI");
}

}  // namespace e2e
