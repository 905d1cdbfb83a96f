// Drives a real Terraform-compatible CLI against the built plug-in, each test in its own
// working folder with its own CLI configuration (dev_overrides, no init needed).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::string all() const { return out + err; }
};

// The CLI to run: KESTRANE_TF_CLI, else terraform, else tofu on PATH; empty if none.
std::string cliPath();
// "Terraform v1.11.4" or the like, printed once per test binary.
std::string cliVersion();

using InterruptWhen = std::function<bool(const RunResult& soFar)>;

class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& dir() const { return dir_; }
  void writeFile(const std::string& name, const std::string& text) const;
  // Replaces main.tf with the provider requirement plus `body`.
  void writeConfig(const std::string& body) const;

  // Runs the CLI with `args` in the folder, with the environment set for the test.
  RunResult run(const std::vector<std::string>& args, int timeoutSeconds = 240) const;
  // The same, sending an interrupt (as Ctrl-C does, to the CLI and its plug-ins) once
  // `interruptWhen` turns true; it is asked, with the output so far, every few milliseconds.
  RunResult runInterrupting(const std::vector<std::string>& args, const InterruptWhen& interruptWhen,
                            int timeoutSeconds = 240) const;
  RunResult apply(const std::vector<std::string>& extra = {}) const;
  // 0: no changes, 2: changes, 1: error.
  RunResult plan(const std::vector<std::string>& extra = {}) const;
  RunResult destroy() const;

  // Variables added to every run (KESTRANE_..., TF_LOG, ...).
  std::map<std::string, std::string> env;

 private:
  std::string dir_;
};

// Runs a program with extra environment, capturing output (no shell involved); see
// runInterrupting for `interruptWhen`.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd, int timeoutSeconds, const InterruptWhen& interruptWhen = {});

// The folder holding the built terraform-provider-kestrane.
std::string providerDir();

}  // namespace e2e
