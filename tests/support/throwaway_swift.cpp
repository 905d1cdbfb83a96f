/*
 * Runs a Swift server as a child process and ties its life to one object. start() makes a
 * temporary folder, forks the script with pipes on its input and output, and waits for the line
 * that announces the URL. The write end of the input pipe stays open in the object; closing it, by
 * the destructor or by the death of the test process, tells the script to stop.
 */
#include "tests/support/throwaway_swift.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kxtest {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadyPrefix = "SWIFT_URL=";
constexpr auto kStartLimit = std::chrono::seconds(60);

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads one line from `fd` until the deadline; empty when the writer closed or time ran out.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  // Reading byte by byte takes nothing beyond the newline; a line cut short by end of input is
  // dropped.
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a millisecond left truncates to 0 and is raised to 1; a negative timeout would
    // make poll wait forever.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return "";
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace

kx::Result<std::unique_ptr<ThrowawaySwift>> ThrowawaySwift::start() {
  auto begin = std::chrono::steady_clock::now();
  // Owned from here on, so a failed return also runs the destructor, which cleans up whatever has
  // been recorded by then.
  std::unique_ptr<ThrowawaySwift> swift(new ThrowawaySwift());
  std::string tmpl = (fs::temp_directory_path() / "kx-swift-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return kx::fail("mkdtemp failed");
  swift->dir_ = tmpl;
  const std::string script = std::string(KX_SOURCE_DIR) + "/scripts/throwaway-swift";
  const std::string log = swift->dir_ + "/swift.log";
  const std::string data = swift->dir_ + "/swift";

  int in[2], out[2];
  // The flag closes the child's original descriptors at exec, while the dup2 copies stay open.
  // Without it the child would hold its own write end and never see its input close.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return kx::fail("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::execl("/usr/bin/python3", "python3", script.c_str(), "--stop-on-eof", "--dir", data.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return kx::fail("fork failed");
  }
  swift->pid_ = pid;
  swift->stdinFd_ = in[1];
  std::string line = readLine(out[0], begin + kStartLimit);
  ::close(out[0]);
  // The log must be read before returning, because the destructor then removes its folder.
  if (!line.starts_with(kReadyPrefix)) {
    std::string why = readFile(log);
    return kx::fail("throwaway Swift did not start: " + (why.empty() ? std::string("no output") : why));
  }
  swift->url_ = line.substr(kReadyPrefix.size());
  swift->startSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return swift;
}

bool ThrowawaySwift::installed() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         fs::exists("/usr/lib/python3/dist-packages/swift/common/wsgi.py");
}

ThrowawaySwift::~ThrowawaySwift() {
  if (stdinFd_ >= 0) ::close(stdinFd_);  // the script stops when its input closes
  if (pid_ > 0) {
    // Wait for the exit through a pidfd; a Swift that does not end in time is killed.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd p{pidfd, POLLIN, 0};
    // A pidfd turns readable when the process exits. After 10 seconds, or without a pidfd, the
    // child is killed so that waitpid cannot hang.
    if (pidfd < 0 || ::poll(&p, 1, 10000) <= 0) ::kill(pid_, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace kxtest
