// Debian's `swift` command (python3-swiftclient) driven against the simulator's object
// store and against a real OpenStack Swift: every command must end, with the same exit
// status and the same output, apart from what differs by nature (times, transaction ids).
// `swift list --lh` is left out: a real Swift updates an account's per-container figures
// later, through its updater daemon, while the simulator has them at once.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "tests/support/throwaway_swift.h"

namespace simcore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSwiftCommand = "/usr/bin/swift";

struct Ran {
  int status = -1;
  std::string output;
};

// Runs `swift ARGS...` in `cwd` with the token and storage URL, stdout and stderr together.
Ran runSwift(const std::vector<std::string>& args, const std::string& token, const std::string& storageURL,
             const fs::path& cwd) {
  std::vector<std::string> argv = {kSwiftCommand, "--os-auth-token", token, "--os-storage-url", storageURL};
  argv.insert(argv.end(), args.begin(), args.end());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    // Only what the command needs: no OS_* settings of the machine leak in.
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LC_ALL=C.UTF-8";
    char* env[] = {path, lang, nullptr};
    ::execve(kSwiftCommand, a.data(), env);
    ::_exit(127);
  }
  ::close(out[1]);
  Ran r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The output with the store's own URL and the values that differ by nature blanked, and
// the connection's Keep-Alive line dropped. Listings and downloads keep their order; the
// other commands print headers in the server's order or work in parallel, so their lines
// are sorted.
std::string normalised(std::string output, const std::string& storageURL, const std::string& command) {
  for (std::size_t at; (at = output.find(storageURL)) != std::string::npos;)
    output.replace(at, storageURL.size(), "<storage-url>");
  static const std::regex varying(
      R"(^( *(X-Timestamp|Last-Modified|Last Modified|X-Trans-Id|X-Openstack-Request-Id|Date): ).*$)");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Keep-Alive:") != std::string::npos) continue;
    lines.push_back(std::regex_replace(line, varying, "$1<varies>"));
  }
  if (command != "list" && command != "download") std::ranges::sort(lines);
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class SwiftClientCommandsTest : public CoreTest {
 protected:
  void SetUp() override {
    if (::access(kSwiftCommand, X_OK) != 0) {
      if (std::getenv("CI") != nullptr) FAIL() << "python3-swiftclient is not installed";
      GTEST_SKIP() << "python3-swiftclient is not installed";
    }
    KX_START_SWIFT(swift_);
    CoreTest::SetUp();
    work_ = fs::temp_directory_path() / ("kx-swiftclient-" + std::to_string(::getpid()));
    fs::create_directories(work_ / "dir");
    std::ofstream(work_ / "hello.txt") << "hello, world\n";
    std::ofstream(work_ / "dir" / "a.txt") << "a\n";
    std::ofstream(work_ / "dir" / "b.txt") << "bb\n";
  }
  void TearDown() override {
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  std::unique_ptr<kxtest::ThrowawaySwift> swift_;
  fs::path work_;
};

TEST_F(SwiftClientCommandsTest, EveryCommandAnswersAsAgainstSwift) {
  const std::string token = clientToken();
  const std::string simURL = sim_->storageURL() + "v1/acc-43ks4";
  const std::string swiftURL = swift_->storageURL("acc-43ks4");
  const std::vector<std::vector<std::string>> commands = {
      {"post", "box"},
      {"post", "-m", "Colour:blue", "-r", ".r:*,.rlistings", "box"},
      {"post", "other"},
      {"upload", "box", "hello.txt"},
      {"upload", "box", "dir"},
      {"list"},
      {"list", "box"},
      {"list", "box", "--prefix", "dir/"},
      {"list", "box", "--delimiter", "/"},
      {"stat", "box"},
      {"stat", "box", "hello.txt"},
      {"download", "box", "hello.txt", "-o", "-"},
      {"download", "box", "missing.txt", "-o", "-"},
      {"delete", "box", "dir/a.txt"},
      {"list", "box"},
      {"delete", "box"},
      {"list", "box"},
      {"stat", "box"},
      {"delete", "other"},
      {"list"},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    SCOPED_TRACE("swift" + line);
    Ran a = runSwift(args, token, simURL, work_);
    Ran b = runSwift(args, token, swiftURL, work_);
    EXPECT_EQ(a.status, b.status) << "simulator:\n" << a.output << "\nSwift:\n" << b.output;
    EXPECT_EQ(normalised(a.output, simURL, args[0]), normalised(b.output, swiftURL, args[0]));
  }
}

}  // namespace
}  // namespace simcore
