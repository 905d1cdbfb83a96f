/*
 * Finds a Terraform-compatible CLI and runs it as a child process, collecting its output and exit
 * code. A Workspace creates a temporary folder with its own CLI configuration; its command methods
 * all pass through runInterrupting, which adds the CLI path and fixed environment variables and
 * hands over to runProgram, where the fork, polling, timeout and interrupt happen. The CLI is
 * looked up again on each run, so a changed KESTRANE_TF_CLI takes effect at once.
 */
#include "terraform_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {
// Tries the PATH entries from left to right and returns the first match, or an empty string. An
// empty entry leaves the bare name, which means the current folder.
std::string which(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string p(path);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    fs::path candidate = fs::path(p.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}
}  // namespace

// An empty variable counts as unset. A value with a slash is returned unchecked; a bare name is
// looked up on PATH, and if that finds nothing the result is empty, without falling back to
// terraform or tofu.
std::string cliPath() {
  if (const char* v = std::getenv("KESTRANE_TF_CLI"); v != nullptr && *v != '\0') {
    std::string c(v);
    return c.find('/') == std::string::npos ? which(c) : c;
  }
  for (const char* c : {"terraform", "tofu"}) {
    if (auto p = which(c); !p.empty()) return p;
  }
  return "";
}

std::string cliVersion() {
  auto r = runProgram({cliPath(), "version"}, {{"CHECKPOINT_DISABLE", "1"}}, fs::temp_directory_path(), 60);
  return r.out.substr(0, r.out.find('\n'));
}

std::string providerDir() { return KX_BINARY_DIR; }

// argv[0] must be a path: execve does no PATH search, and a relative path is resolved after chdir,
// so against cwd.
RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& cwd, int timeoutSeconds, const InterruptWhen& interruptWhen) {
  RunResult result;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    if (!env.contains(key)) envStrings.push_back(kv);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  // These hold pointers into envStrings and argCopy, so neither may grow once its pointers are
  // taken.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  // The child moves into a process group of its own, so that kill(-pid) reaches the plug-ins it
  // starts but not the test.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    ::setpgid(0, 0);
    ::execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  bool interrupted = false;
  char buf[65536];
  while (open > 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      result.err += "\n[e2e] timed out\n";
      break;
    }
    if (!interrupted && interruptWhen && interruptWhen(result)) {
      ::kill(-pid, SIGINT);
      interrupted = true;
    }
    // The predicate may depend on something other than output, so poll wakes at least every 10 ms
    // while it is pending; otherwise it sleeps until output or the deadline.
    const bool watching = interruptWhen && !interrupted;
    if (::poll(fds, 2,
               watching ? std::min(static_cast<int>(left.count()), 10) : static_cast<int>(left.count())) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up must be read too: the 0 from read() is what closes the pipe and counts it off.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal shows as 128 plus its number, so a CLI killed at the deadline by SIGKILL (9)
  // gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

Workspace::Workspace() {
  // mkdtemp overwrites the X's in place, so dir_ is taken from this buffer afterwards.
  std::string tmpl = (fs::temp_directory_path() / "kx-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  // Development overrides only: no installation method that could reach out to a registry.
  writeFile("cli.tfrc", "provider_installation {\n  dev_overrides {\n    \"" KESTRANE_PROVIDER_ADDRESS
                        "\" = \"" +
                            providerDir() + "\"\n  }\n}\n");
}

Workspace::~Workspace() {
  std::error_code ec;
  // KX_E2E_KEEP keeps the folder even when set to nothing. The error_code overload stops a failed
  // removal from throwing out of the destructor.
  if (std::getenv("KX_E2E_KEEP") == nullptr) fs::remove_all(dir_, ec);
}

void Workspace::writeFile(const std::string& name, const std::string& text) const {
  std::ofstream(fs::path(dir_) / name) << text;
}

void Workspace::writeConfig(const std::string& body) const {
  writeFile("main.tf",
            "terraform {\n  required_providers {\n    kestrane = { source = \"" KESTRANE_PROVIDER_ADDRESS
            "\" }\n  }\n}\n\n" +
                body);
}

RunResult Workspace::run(const std::vector<std::string>& args, int timeoutSeconds) const {
  return runInterrupting(args, {}, timeoutSeconds);
}

RunResult Workspace::runInterrupting(const std::vector<std::string>& args, const InterruptWhen& interruptWhen,
                                     int timeoutSeconds) const {
  std::vector<std::string> argv = {cliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> e = env;
  // Assigned after the copy, so these win over entries of the same name in env.
  e["CHECKPOINT_DISABLE"] = "1";
  e["TF_CLI_CONFIG_FILE"] = dir_ + "/cli.tfrc";
  e["TF_IN_AUTOMATION"] = "1";
  e["TF_INPUT"] = "0";
  return runProgram(argv, e, dir_, timeoutSeconds, interruptWhen);
}

RunResult Workspace::apply(const std::vector<std::string>& extra) const {
  std::vector<std::string> a = {"apply", "-auto-approve", "-no-color"};
  a.insert(a.end(), extra.begin(), extra.end());
  return run(a);
}

RunResult Workspace::plan(const std::vector<std::string>& extra) const {
  std::vector<std::string> a = {"plan", "-detailed-exitcode", "-no-color"};
  a.insert(a.end(), extra.begin(), extra.end());
  return run(a);
}

RunResult Workspace::destroy() const { return run({"destroy", "-auto-approve", "-no-color"}); }

}  // namespace e2e
