// kestrane-sim: serves a local Kestrane Cloud until SIGINT or SIGTERM.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/sim.h"

namespace {

// Goes to standard output for --help and to standard error, after the message, when fail() reports
// a bad command line.
constexpr std::string_view kUsage =
    "usage: kestrane-sim [--listen HOST:PORT] [--seed FILE] [--state-delay DURATION] [--log FILE]\n"
    "                    [--tls [--cert-file FILE]] [--admin-token TOKEN] [--token-expires-in SECONDS]\n";

// "200ms", "2s", "1m" or a bare number of milliseconds.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  // Only leading digits are counted, so a sign or a space in front gives zero digits and the text
  // is refused. "2s" gives one digit, n = 2 and the unit "s", hence 2000 ms.
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits at most keep std::stoll from throwing and the products below in range: 999999999
  // minutes is about 6 * 10^13 ms, well within a long long.
  if (digits == 0 || digits > 9) return std::nullopt;
  long long n = std::stoll(std::string(text.substr(0, digits)));
  std::string_view unit = text.substr(digits);
  if (unit.empty() || unit == "ms") return std::chrono::milliseconds(n);
  if (unit == "s") return std::chrono::milliseconds(n * 1000);
  if (unit == "m") return std::chrono::milliseconds(n * 60000);
  return std::nullopt;
}

// Returns the exit status 2, so that main can report an error and leave in one statement.
int fail(const std::string& message) {
  std::cerr << "kestrane-sim: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  std::string certFile;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Takes the next argument and moves `i` past it, so the loop does not read the value as an
    // option. Nothing is taken when the option is the last argument.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // Flags without a value are handled before value() is called, since that call would swallow
    // the option after them.
    if (arg == "--tls") {
      options.tls = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    static constexpr std::string_view kWithValue[] = {
        "--listen", "--seed", "--state-delay", "--log", "--admin-token", "--cert-file", "--token-expires-in"};
    // An unknown name is refused before its value is looked for, so it is reported as unknown even
    // when it comes last.
    if (std::ranges::find(kWithValue, arg) == std::end(kWithValue))
      return fail("unknown option " + std::string(arg));
    auto v = value();
    if (!v) return fail(std::string(arg) + " needs a value");
    if (arg == "--listen") {
      options.listen = *v;
    } else if (arg == "--seed") {
      // The file is read whole while the options are parsed, so an unreadable one ends the program
      // before the simulator starts.
      std::ifstream in(*v);
      if (!in) return fail("cannot read the seed file " + *v);
      std::stringstream text;
      text << in.rdbuf();
      options.seedJSON = text.str();
    } else if (arg == "--state-delay") {
      auto d = parseDuration(*v);
      if (!d) return fail("invalid duration " + *v);
      options.stateDelay = *d;
    } else if (arg == "--log") {
      options.logFile = *v;
    } else if (arg == "--admin-token") {
      options.adminToken = *v;
    } else if (arg == "--cert-file") {
      certFile = *v;
    } else if (arg == "--token-expires-in") {
      // std::stoi throws both for text that does not begin with a number and for one too large for
      // an int; either ends in the usage message.
      try {
        options.tokenExpiresIn = std::stoi(*v);
      } catch (const std::exception&) {
        return fail("invalid number " + *v);
      }
    }
  }

  // Block the stop signals before any server thread starts so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Threads inherit the signal mask of the thread that creates them, which is why this call has to
  // stay below pthread_sigmask.
  auto started = sim::Simulator::start(options);
  if (!started) return fail(started.error().message());
  auto& simulator = **started;

  // Shown in the object store URL when there is no API client, or when the first one names no
  // account.
  std::string account = "acc-43ks4";
  std::string clientId, clientSecret;
  // Only the first client is printed, as a ready example of credentials to export.
  if (auto clients = simulator.listIds("api_clients"); !clients.empty()) {
    auto client = simulator.object("api_clients", clients.front());
    clientId = clients.front();
    clientSecret = client->value("_secret", "");
    account = client->value("_account", account);
  }
  // The paths below are appended without a slash between, so this URL has to end in one.
  std::string root = simulator.apiURL();
  std::cout << "Kestrane Cloud simulator listening\n"
            << "API URL:          " << root << "1.0/\n"
            << "Token URL:        " << simulator.tokenURL() << "\n"
            << "Object store URL: " << root << "v1/" << account << "/\n";
  if (options.tls) {
    if (!certFile.empty()) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // its name is printed.
      std::ofstream(certFile) << simulator.certificatePEM();
      std::cout << "TLS certificate:  " << certFile << " (export SSL_CERT_FILE=" << certFile << ")\n";
    } else {
      std::cout << "TLS certificate:\n" << simulator.certificatePEM();
    }
  }
  std::cout << "\n# Point the provider at the simulator:\n"
            << "export KESTRANE_API_URL=" << root << "\n"
            << "export KESTRANE_COFFRA_URL=" << root << "\n";
  if (!clientId.empty()) {
    std::cout << "export KESTRANE_CLIENT=" << clientId << "\n"
              << "export KESTRANE_CLIENT_SECRET=" << clientSecret << "\n";
  }
  // Output to a pipe or file is buffered, and main blocks next. Without the flush, a script
  // waiting for these lines might see nothing until shutdown.
  std::cout.flush();

  int received = 0;
  // Waits here until one of the blocked signals arrives. The stop then runs as ordinary code on
  // this thread, free of the limits on what a signal handler may call.
  sigwait(&stopSignals, &received);
  std::cerr << "kestrane-sim: stopping on signal " << received << "\n";
  simulator.stop();
  return 0;
}
