// Start-up cost of the plug-in as Terraform pays it on every walk: exec to handshake line,
// exec to a served GetSchema, memory and threads, exit after Shutdown; and how much of
// `providers schema -json` is the CLI's own, and what the plug-in process itself spends in it.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "grpc_controller.grpc.pb.h"
#include "tests/plugin/plugin_process.h"
#include "tfplugin5.grpc.pb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace plugin::testing;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// VmRSS, VmHWM (kB) and Threads of a live process.
std::map<std::string, long> status(pid_t pid) {
  // If the process has already gone, the file does not open and the map stays empty; a caller
  // indexing it then reads 0.
  std::map<std::string, long> out;
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);) {
    for (const char* key : {"VmRSS", "VmHWM", "Threads"})
      if (line.rfind(std::string(key) + ":", 0) == 0)
        out[key] = std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return out;
}

// The samples of one measured quantity, printed as one line of median, minimum and maximum.
struct Series {
  std::string name, unit;
  std::vector<double> values;
  void print() const {
    // A series without samples prints nothing, for example when every CLI run failed.
    if (values.empty()) return;
    auto v = values;
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper of the two middle values: with 20 samples, index 10,
    // the eleventh smallest.
    std::printf("%-34s median %8.2f  min %8.2f  max %8.2f %s\n", name.c_str(), v[v.size() / 2], v.front(),
                v.back(), unit.c_str());
  }
};

// Returns the CLI named by the environment variable as it stands, else the first executable
// terraform on PATH, else the first tofu. An empty string means none was found.
std::string findCLI() {
  if (const char* c = std::getenv("KESTRANE_TF_CLI"); c && *c) return c;
  for (const char* name : {"terraform", "tofu"}) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The <= also visits an empty entry at the end of PATH. An empty entry gives a bare file name,
    // which means the current directory, as in a shell.
    for (size_t start = 0; start <= path.size();) {
      size_t colon = path.find(':', start);
      if (colon == std::string::npos) colon = path.size();
      fs::path candidate = fs::path(path.substr(start, colon - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = colon + 1;
    }
  }
  return "";
}

// Set in the CLI's environment (which it passes on to plug-ins): this program then stands in
// for the plug-in at that path, runs it, and appends its lifetime and usage to the log.
constexpr const char* kWrapPluginEnv = "KX_BENCH_WRAP_PLUGIN";
constexpr const char* kWrapLogEnv = "KX_BENCH_WRAP_LOG";

// The plug-in as a child with our descriptors and environment: exec -> exit in ms, then its
// user + system CPU in ms and peak RSS in MB, one line per run.
int runWrapped(const char* plugin, const char* log, char** argv) {
  // argv[0] becomes the real plug-in's path and the CLI's other arguments follow unchanged.
  // posix_spawn wants non-const pointers but does not write through them, so the cast is harmless.
  std::vector<char*> args{const_cast<char*>(plugin)};
  for (char** a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  // Without file actions the child inherits standard output, so its handshake line reaches the CLI
  // directly. 127 is the shell's status for a command that could not be run.
  if (posix_spawn(&pid, plugin, nullptr, nullptr, args.data(), environ) != 0) return 127;
  int st = 0;
  rusage ru{};
  // wait4 returns the resource usage of this one child along with its status; the loop repeats the
  // call when a signal interrupts it.
  while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  auto t1 = Clock::now();
  auto cpu = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  // Append mode keeps the lines of earlier runs, since each plug-in start is a separate wrapper
  // process. main reads the three numbers back in this order.
  if (std::FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%.3f %.3f %.3f\n", ms(t1 - t0), cpu(ru.ru_utime) + cpu(ru.ru_stime),
                 ru.ru_maxrss / 1024.0);
    std::fclose(f);
  }
  // Passes the plug-in's own exit code on to the CLI; death by a signal becomes 128 plus its
  // number, so signal 9 gives 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs the CLI in `dir` with its own configuration file and no output; the time taken.
std::optional<double> timeCLI(const std::string& cli, const fs::path& dir, const fs::path& config,
                              const std::vector<std::string>& extraEnv = {}) {
  // The three fixed settings go in first and the inherited variables of the same names are skipped
  // below, so the CLI sees one value for each.
  std::vector<std::string> envs{"TF_CLI_CONFIG_FILE=" + config.string(), "CHECKPOINT_DISABLE=1",
                                "TF_IN_AUTOMATION=1"};
  envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    if (!kv.starts_with("TF_CLI_CONFIG_FILE=") && !kv.starts_with("CHECKPOINT_DISABLE=") &&
        !kv.starts_with("TF_IN_AUTOMATION="))
      envs.emplace_back(kv);
  }
  std::vector<char*> envp, argv;
  // The pointers refer to the strings inside envs, so they are taken only once the vector is
  // complete; a later insertion could move the strings and leave them dangling.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string c = cli, a1 = "-chdir=" + dir.string(), a2 = "providers", a3 = "schema", a4 = "-json";
  for (std::string* s : {&c, &a1, &a2, &a3, &a4}) argv.push_back(s->data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptors 1 and 2 are opened on /dev/null in the child only, so the JSON schema does not mix
  // with this program's report.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, cli.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::nullopt;
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A run that fails gives no time, which keeps a quick failure from lowering the medians.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
  return ms(Clock::now() - t0);
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything else in main: in this mode the arguments are the CLI's, and standard
  // output belongs to the plug-in's handshake, so nothing may be printed there.
  if (const char* wrapped = std::getenv(kWrapPluginEnv); wrapped != nullptr && *wrapped != '\0')
    return runWrapped(wrapped, std::getenv(kWrapLogEnv) ? std::getenv(kWrapLogEnv) : "/dev/null", argv);
  int runs = 20;
  std::string pluginPath = (fs::path(argv[0]).parent_path() / "terraform-provider-kestrane").string();
  // Flags are read in pairs. A last flag without a value is ignored, as is a pair with an unknown
  // name, and a run count that is not a number becomes 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--plugin") pluginPath = argv[i + 1];
  }
  // The path is later written to the CLI's configuration and handed to the wrapper through the
  // environment, so it must not depend on a working directory.
  pluginPath = fs::absolute(pluginPath).string();
  // One client certificate serves all the starts and is made before the clock runs, so its cost is
  // in none of the figures.
  auto identity = plugin::generateServerCertificate();
  if (!identity) {
    std::fprintf(stderr, "%s\n", identity.error().message().c_str());
    return 1;
  }

  Series handshake{"exec -> handshake line", "ms"}, schema{"exec -> GetSchema served", "ms"},
      exitAfter{"Shutdown -> exit", "ms"}, idleRSS{"RSS, idle after GetSchema", "MB"},
      peakRSS{"peak RSS (VmHWM)", "MB"}, threads{"threads, idle after GetSchema", ""};
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    PluginProcess p(pluginPath, {}, terraformEnv(identity->certPEM));
    auto line = p.readLine();
    auto t1 = Clock::now();
    auto h = line ? parseHandshake(*line) : std::nullopt;
    if (!h) {
      std::fprintf(stderr, "no handshake: %s\n", p.stderrText().c_str());
      return 1;
    }
    // The TLS connection is set up inside the interval from t0 to t2, so the GetSchema figure
    // includes it as well as the handshake time.
    auto channel = tlsChannel(*h, *identity);
    tfplugin5::GetProviderSchema::Response resp;
    if (!tfplugin5::Provider::NewStub(channel)->GetSchema(callContext().get(), {}, &resp).ok()) {
      std::fprintf(stderr, "GetSchema failed: %s\n", p.stderrText().c_str());
      return 1;
    }
    auto t2 = Clock::now();
    // Read before Shutdown, while the process still has an entry under /proc.
    auto idle = status(p.pid());
    plugin::Empty empty;
    // The answer is not checked: what counts is the time from this call's return until the process
    // has gone.
    plugin::GRPCController::NewStub(channel)->Shutdown(callContext().get(), empty, &empty);
    auto t3 = Clock::now();
    // Gives up this side's hold on the connection before waiting for the exit. It happens after
    // t3, so closing counts towards the exit time.
    channel.reset();
    p.waitExit();
    auto t4 = Clock::now();

    handshake.values.push_back(ms(t1 - t0));
    schema.values.push_back(ms(t2 - t0));
    exitAfter.values.push_back(ms(t4 - t3));
    idleRSS.values.push_back(idle["VmRSS"] / 1024.0);
    peakRSS.values.push_back(idle["VmHWM"] / 1024.0);
    threads.values.push_back(idle["Threads"]);
  }
  std::printf("%d starts of %s\n", runs, pluginPath.c_str());
  for (const auto* s : {&handshake, &schema, &exitAfter, &idleRSS, &peakRSS, &threads}) s->print();

  const std::string cli = findCLI();
  // A missing CLI is not an error: the plug-in's own figures are already printed, so the program
  // ends with success.
  if (cli.empty()) {
    std::printf("no Terraform-compatible CLI found: CLI share not measured\n");
    return 0;
  }
  std::string tmpl = (fs::temp_directory_path() / "kx-bench-XXXXXX").string();
  // mkdtemp writes the unique name into tmpl itself, so root may only be formed from it
  // afterwards.
  if (!::mkdtemp(tmpl.data())) return 1;
  const fs::path root = tmpl, withProvider = root / "with", alone = root / "alone", wrapDir = root / "wrap";
  fs::create_directories(withProvider);
  fs::create_directories(alone);
  fs::create_directories(wrapDir);
  // Makes a CLI configuration that takes the provider from dir. With such an override the CLI
  // needs no installed copy, so the schema command works without a prior init.
  auto overrides = [](const fs::path& dir) {
    return "provider_installation {\n  dev_overrides {\n    \"" KESTRANE_PROVIDER_ADDRESS "\" = \"" +
           dir.string() + "\"\n  }\n}\n";
  };
  writeFile(root / "cli.tfrc", overrides(fs::path(pluginPath).parent_path()));
  // The CLI starts this program in the plug-in's place; it runs and measures the real one.
  writeFile(root / "wrap.tfrc", overrides(wrapDir));
  // The link bears the plug-in's file name but leads to this program. Reading /proc/self/exe gives
  // its absolute path, so the link holds from any directory.
  fs::create_symlink(fs::read_symlink("/proc/self/exe"), wrapDir / "terraform-provider-kestrane");
  const fs::path wrapLog = root / "wrap.log";
  const std::vector<std::string> wrapEnv{std::string(kWrapPluginEnv) + "=" + pluginPath,
                                         std::string(kWrapLogEnv) + "=" + wrapLog.string()};
  writeFile(withProvider / "main.tf",
            "terraform {\n  required_providers {\n    kestrane = { source = \"" KESTRANE_PROVIDER_ADDRESS
            "\" }\n  }\n}\n");
  // A configuration without providers starts no plug-in, which makes it the baseline for the CLI's
  // own time.
  writeFile(alone / "main.tf", "terraform {}\n");
  Series total{"CLI providers schema -json, total", "ms"}, own{"CLI alone (no provider)", "ms"};
  // The kinds of run alternate, so a change in the machine's load during the benchmark touches
  // them all instead of just one.
  for (int i = 0; i < runs; ++i) {
    if (auto t = timeCLI(cli, withProvider, root / "cli.tfrc")) total.values.push_back(*t);
    if (auto t = timeCLI(cli, alone, root / "cli.tfrc")) own.values.push_back(*t);
    // The time is dropped because the wrapper adds a process of its own; the useful output is the
    // line it appends to the log.
    static_cast<void>(timeCLI(cli, withProvider, root / "wrap.tfrc", wrapEnv));
  }
  Series lifetime{"provider process, exec -> exit", "ms"}, cpu{"provider process CPU (user+sys)", "ms"},
      maxRSS{"provider process peak RSS", "MB"};
  std::ifstream log(wrapLog);
  // Reads one triple per plug-in start, which need not match the number of CLI runs. If no log was
  // written, the loop ends at once and the three series stay empty.
  for (double l, c, r; log >> l >> c >> r;) {
    lifetime.values.push_back(l);
    cpu.values.push_back(c);
    maxRSS.values.push_back(r);
  }
  fs::remove_all(root);
  std::printf("CLI %s\n", cli.c_str());
  total.print();
  own.print();
  // Both medians must exist, since they are indexed and divided by. With t = 500 and o = 400 the
  // line shows 80.0%, a provider's share of 100.0 ms and 0.25x.
  if (!total.values.empty() && !own.values.empty()) {
    std::sort(total.values.begin(), total.values.end());
    std::sort(own.values.begin(), own.values.end());
    double t = total.values[total.values.size() / 2], o = own.values[own.values.size() / 2];
    std::printf("%-34s %8.1f%% (provider's share %.1f ms = %.2fx the CLI alone)\n",
                "CLI's own share (medians)", 100 * o / t, t - o, (t - o) / o);
  }
  // The wall difference above also holds the CLI's own work for any plug-in (starting it, its
  // client certificate, the TLS dial, converting the schema); these are the plug-in's alone.
  for (const auto* s : {&lifetime, &cpu, &maxRSS}) s->print();
  return 0;
}
